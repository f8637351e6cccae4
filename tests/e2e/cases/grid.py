"""qfgrid, every record in one grid: open, filter, sort, one bulk edit, write; and its write
beside the editor's."""

import os

from program import (COUNTRY_TABLE, GENERAL_TABLE, GRID_FONT, GRID_TITLE, backup_of, differences,
                     expect, grid_cell_text, new_save, read, record_name)
from qfdesktop import Rect, log, wait_for


GRID_OPEN_TITLE = "セーブデータを開く"
GRID_BOX_FONT = dict(family="IPAPGothic", pixels=13)


def grid_box(desk, caption, text, besides, **look):
    """A message box of the grid with this caption once it shows text, in the grid's face."""
    box = desk.wait_window(caption, besides=besides)
    box.wait_text(text, **GRID_BOX_FONT, **look)
    box.wait_active()
    return box


def column_edges(shot, x, y, h):
    """The x of every vertical grid line right of x, in the row whose text lies at y with
    height h: a column where the text's blank margins above and below and its middle all
    hold the same colour, which no glyph of the row's face draws."""
    edges = []
    for cx in range(x, shot.w):
        top = shot.crop(Rect(cx, y, 1, 1)).data
        if top != b"\xff\xff\xff" and top == shot.crop(Rect(cx, y + h - 1, 1, 1)).data \
                == shot.crop(Rect(cx, y + h // 2, 1, 1)).data:
            edges.append(cx)
    return edges


def header_above(shot, x, y):
    """A point inside the header over the first row's text at (x, y): up the row's white
    to the header's lower edge, then half a header's height above it."""
    while y > 0 and shot.crop(Rect(x, y, 1, 1)).data == b"\xff\xff\xff":
        y -= 1
    return x, y - 9


def case_grid(desk, ed, _args):
    path, original = new_save(desk, ed)
    process = desk.start(desk.as_user([os.path.join(ed.bin, "qfgrid")]))
    dialog = desk.wait_window(GRID_OPEN_TITLE)
    dialog.wait_active()
    desk.type(path)
    desk.key("Return")
    desk.wait_gone(dialog)
    grid = desk.wait_window(f"{GRID_TITLE} - User1.qf")
    grid.wait_active()
    log(f"the grid shows {path}")

    # The generals whose names hold 田, in file order: the rows the filter leaves.
    table = GENERAL_TABLE
    field = [i for i in range(202) if "田" in record_name(original, table, i)]
    expect(len(field) >= 4, f"the fixture has too few generals named with 田: {field}")
    desk.key("ctrl+Next")  # the 将軍 tab
    left_out = record_name(original, table, 0)
    grid.wait_text(left_out, **GRID_FONT)
    desk.key("alt+n")
    desk.key_character("田")
    wait_for(f"{left_out!r} to be filtered away", lambda: not grid_cell_text(grid, left_out))
    first = record_name(original, table, field[0])
    x, y = grid.wait_text(first, **GRID_FONT)[0]
    log(f"filtered to {len(field)} generals; {first!r} heads the list at {x, y}")

    # 忠誠 is the column right of the names: between the second and third grid line right
    # of the name, under its header.
    loyalty = lambda i: original[table["start"] + table["stride"] * i + 39]
    name = desk.text_image(first, **GRID_FONT)
    shot = grid.screenshot()
    edges = column_edges(shot, x + name.w, y, name.h)
    expect(len(edges) >= 2, f"no grid lines right of {first!r}: {edges}")
    cx = (edges[0] + edges[1]) // 2
    hx, hy = header_above(shot, cx, y)
    grid.click(hx, hy)  # ascending by 忠誠
    order = sorted(field, key=loyalty)  # a stable sort: ties stay in file order
    top = record_name(original, table, order[0])
    wait_for(f"{top!r} to head the list sorted by 忠誠",
             lambda: (x, y) in grid_cell_text(grid, top))
    log(f"sorted by 忠誠: {top!r} first")

    # Ctrl+Q with nothing changed closes at once, so the question is seen only after an edit:
    # the three generals at the top get 88 through 一括設定, the question is answered いいえ.
    grid.click(cx, y + name.h // 2)
    desk.key("ctrl+Home", "Right", "Right", "shift+Down", "shift+Down")
    desk.key("ctrl+b")
    bulk = desk.wait_window("一括設定")
    bulk.wait_active()
    desk.key("ctrl+a")
    desk.type("88")
    desk.key("Return")
    desk.wait_gone(bulk)
    grid.wait_active()
    changed_title = f"{GRID_TITLE} - User1.qf*"
    wait_for("the title to mark the change", lambda: desk.windows(changed_title))

    desk.key("ctrl+q")
    box = grid_box(desk, "確認", "書き込んでいない変更があります。書き込まずに閉じますか？", [grid])
    ed.answer(box, "Return")  # いいえ is the default
    grid = desk.wait_window(changed_title)
    log("closing with unwritten changes asked, and いいえ kept the window")

    desk.key("ctrl+s")
    box = grid_box(desk, "qfgrid", "データを書き換えました。", [grid])
    ed.answer(box, "Return")

    written = read(path)
    expected = {}
    for i in order[:3]:
        at = table["start"] + table["stride"] * i + 39
        if original[at] != 88:
            expected[at] = (original[at], 88)
    changed = differences(original, written)
    log(f"the file differs at {sorted(changed)}")
    expect(changed == expected, f"the write changed {changed}, not {expected}")
    expect(read(backup_of(path)) == original, "the .BAK does not hold the file as it was")
    log("the three generals at the top have 忠誠 88; the .BAK holds the file as it was")

    grid = desk.wait_window(f"{GRID_TITLE} - User1.qf")
    grid.activate()
    desk.key("ctrl+q")
    code = desk.wait_exit(process)
    expect(code == 0, f"qfgrid ended with code {code}")


# --- the grid beside the editor: the grid's write keeps the editor's --------------------------

def case_grid_beside_editor(desk, ed, _args):
    path, original = new_save(desk, ed)
    grid_process = desk.start(desk.as_user([os.path.join(ed.bin, "qfgrid"), path]))
    grid = desk.wait_window(f"{GRID_TITLE} - User1.qf")
    grid.wait_active()
    # The grid changes 規模 of country 0 (the first value cell) and keeps it unwritten.
    desk.key("ctrl+Home", "Right", "Right", "9", "Return")
    changed_title = f"{GRID_TITLE} - User1.qf*"
    wait_for("the grid to mark its change", lambda: desk.windows(changed_title))

    # Meanwhile the editor writes 金銭 of country 6 into the same save.
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, path)
    ed.pick(editor, ed.country_layout, record_name(original, COUNTRY_TABLE, 6))
    ed.enter(editor, ed.country_layout, "Edit3", "12345")
    desk.key("Tab")
    ed.write(editor, ed.country_layout)
    edited = read(path)
    money = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * 6 + 25
    expect(edited[money] | edited[money + 1] << 8 == 12345, "the editor's write did not land")
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the editor did not end with code 0")

    # The grid's write asks first; いいえ keeps the editor's bytes, はい writes the grid's one
    # change into them.
    grid = desk.wait_window(changed_title)
    grid.activate()
    grid.wait_active()
    # The box wraps the question, which names the whole path, wherever the path's length puts
    # the breaks; the text is looked for across a line break too.
    question = "ファイルに書き込みますか？"
    desk.key("ctrl+s")
    box = grid_box(desk, "確認", question, [grid], margin=0)
    ed.answer(box, "Return")  # いいえ is the default
    expect(read(path) == edited, "いいえ did not keep the editor's write")
    log("the grid asked before writing into the editor's write; いいえ kept it")

    grid.activate()
    desk.key("ctrl+s")
    box = grid_box(desk, "確認", question, [grid], margin=0)
    ed.answer(box, "alt+y")
    box = grid_box(desk, "qfgrid", "データを書き換えました。", [grid])
    ed.answer(box, "Return")
    written = read(path)
    scale = COUNTRY_TABLE["start"] + 22
    expect(differences(edited, written) == {scale: (edited[scale], 9)},
           "はい did not write just the grid's change into the editor's write")
    expect(read(backup_of(path)) == edited, "the .BAK does not hold the editor's write")
    log("はい wrote the grid's one change; the editor's money stayed; the .BAK holds the editor's write")
    grid.activate()
    desk.key("ctrl+q")
    expect(desk.wait_exit(grid_process) == 0, "qfgrid did not end with code 0")


# --- a typed value out of its range -----------------------------------------------------------

def case_grid_refuses_out_of_range(desk, ed, _args):
    """150 typed into 忠誠 (0 to 100) is refused in the editors' box, never cut to 15; the
    cell keeps its value, and a value in range typed next is the one change written."""
    path, original = new_save(desk, ed)
    process = desk.start(desk.as_user([os.path.join(ed.bin, "qfgrid"), path]))
    title = f"{GRID_TITLE} - User1.qf"
    grid = desk.wait_window(title)
    grid.wait_active()
    table = GENERAL_TABLE
    at = table["start"] + 39  # 忠誠 of general 0
    desk.key("ctrl+Next")  # the 将軍 tab
    grid.wait_text(record_name(original, table, 0), **GRID_FONT)
    desk.key("ctrl+Home", "Right", "Right")
    desk.type("150")
    desk.key("Return")
    box = grid_box(desk, "入力確認", "値が無効です。有効値は（0～100）です。", [grid])
    log("150 in 0 to 100 is refused with the range message")
    ed.answer(box, "Return")
    grid.wait_active()
    # No change was made: the title never marks one.
    expect(not desk.windows(f"{title}*"), "the refused 150 changed the cell")
    desk.type("99")
    desk.key("Return")
    wait_for("the title to mark the change", lambda: desk.windows(f"{title}*"))
    desk.key("ctrl+s")
    box = grid_box(desk, "qfgrid", "データを書き換えました。", [grid])
    ed.answer(box, "Return")
    changed = differences(original, read(path))
    expect(changed == {at: (original[at], 99)}, f"the write changed {changed}, not 忠誠 to 99 alone")
    log(f"the cell kept {original[at]}; 99 typed next is the one change written")
    grid = desk.wait_window(title)
    grid.activate()
    desk.key("ctrl+q")
    expect(desk.wait_exit(process) == 0, "qfgrid did not end with code 0")
