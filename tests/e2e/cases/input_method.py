"""Japanese typed through an input method (fcitx5 with mozc on the case's desktop): into the
editor's record list and its value boxes, and into the grid's filter and cells."""

import os

from program import (CONTROL_FONT, COUNTRY_TABLE, EDITOR_TITLE, GENERAL_TABLE, GRID_FONT, GRID_TITLE,
                     desktop, expect, grid_cell_text, list_shows, money_of, new_save, read, record_name)
from qfdesktop import Rect, log, wait_for


def composing(window, text, area=None, **font):
    """Whether an input method's composition reads text in area of window. The field draws it
    in its own face, underlined just below the glyphs: looked for without blank margins."""
    return bool(window.find_text(text, area, margin=0, **font))


@desktop(input_method=True)
def case_input_method(desk, ed, _args):
    """A Japanese player's input method: on in the list's field, off in the value boxes."""
    path, original = new_save(desk, ed)
    north, south = record_name(original, COUNTRY_TABLE, 0), record_name(original, COUNTRY_TABLE, 7)
    process, menu = ed.start()
    # The data kind by the keyboard: with fcitx5 running, a click on 国データ was seen, on a
    # machine with every core busy, to reach the program (press and release) and tick nothing
    # (one start in ten); the cases without an input method click it.
    desk.key("space", "Tab", "space")
    editor = desk.wait_window(EDITOR_TITLE, besides=[menu])
    editor.wait_active()
    layout = ed.country_layout
    ed.load(editor, layout, path)
    editor.click_control(layout, "ComboBox1")
    desk.key("Down")
    wait_for(f"{north} picked", lambda: list_shows(ed, editor, layout, north))

    # In the list's field the input method is on, as for any text: digits come out full-width.
    desk.key("ctrl+a")
    desk.input_method_on()
    desk.type("50")
    desk.key("Return")
    wait_for("５０ from the input method in the list's field",
             lambda: list_shows(ed, editor, layout, "５０"))
    log("50 typed into the list's field with the input method on: ５０")

    # みなみ, converted and committed, completes to a name and picks it.
    r = layout.rect("ComboBox1")
    field = Rect(r.x, r.y, r.w - 16, r.h)
    desk.key("ctrl+a")
    desk.type("minami")
    wait_for("みなみ composed in the list's field",
             lambda: composing(editor, "みなみ", field, role="edit", **CONTROL_FONT))
    desk.key("space")
    wait_for("みなみ converted",
             lambda: not composing(editor, "みなみ", field, role="edit", **CONTROL_FONT))
    desk.key("Return")
    # In a value box the input method is off, switched on or not: digits as typed.
    ed.enter(editor, layout, "Edit3", "")
    desk.input_method_switched()
    desk.type("5555")
    desk.key("Tab")
    wait_for(f"みなみ converted and committed to pick {south}",
             lambda: list_shows(ed, editor, layout, south))
    ed.write(editor, layout)
    written = read(path)
    expect(money_of(written, 7) == 5555, f"5555 typed with the input method on gave {money_of(written, 7)}")
    log(f"南 through mozc picked {south}; 5555 typed with the input method on is half-width")

    editor.click_control(layout, "Button6")


# --- the grid's filter through an input method ------------------------------------------------

@desktop(input_method=True)
def case_grid_input_method(desk, ed, _args):
    """Japanese typed through the input method into the grid's filter: the rows follow the
    committed text, never the composition."""
    path, original = new_save(desk, ed)
    process = desk.start(desk.as_user([os.path.join(ed.bin, "qfgrid"), path]))
    grid = desk.wait_window(f"{GRID_TITLE} - User1.qf")
    grid.wait_active()
    north, south = record_name(original, COUNTRY_TABLE, 0), record_name(original, COUNTRY_TABLE, 7)
    grid.wait_text(north, **GRID_FONT)
    desk.key("alt+n")
    desk.input_method_on()
    desk.type("minami")
    wait_for(f"みなみ composed in the filter, {north!r} still shown",
             lambda: composing(grid, "みなみ", **GRID_FONT) and grid_cell_text(grid, north))
    log("while みなみ is composed, every row stays")
    desk.key("space")  # converted to 南
    wait_for("みなみ converted", lambda: not composing(grid, "みなみ", **GRID_FONT))
    desk.key("Return")  # and committed
    wait_for(f"{north!r} to be filtered away, {south!r} shown",
             lambda: not grid_cell_text(grid, north) and grid_cell_text(grid, south))
    log(f"南 committed: {south!r} shows, {north!r} is filtered away")
    grid.activate()
    desk.key("ctrl+q")
    expect(desk.wait_exit(process) == 0, "qfgrid did not end with code 0")


# --- full-width digits into a grid cell -------------------------------------------------------

@desktop(input_method=True)
def case_grid_full_width_digits(desk, ed, _args):
    """Digits typed into a grid cell with the input method on come out full-width (７７) and
    are taken as their number."""
    path, original = new_save(desk, ed)
    process = desk.start(desk.as_user([os.path.join(ed.bin, "qfgrid"), path]))
    title = f"{GRID_TITLE} - User1.qf"
    grid = desk.wait_window(title)
    grid.wait_active()
    table = GENERAL_TABLE
    at = table["start"] + table["stride"] * 3 + 39  # 忠誠 of general 3
    expect(original[at] != 77, "the fixture already holds 77")
    desk.key("ctrl+Next")  # the 将軍 tab
    grid.wait_text(record_name(original, table, 3), **GRID_FONT)
    desk.key("ctrl+Home", "Right", "Right", "Down", "Down", "Down", "F2")  # the cell's editor
    desk.input_method_on()
    desk.type("77")
    # Composed, it is underlined: found only without the blank rows below the glyphs.
    wait_for("７７ composed in the cell",
             lambda: composing(grid, "７７", **GRID_FONT) and not grid_cell_text(grid, "７７"))
    desk.key("Return")  # the composition committed
    wait_for("７７ committed in the cell", lambda: grid_cell_text(grid, "７７"))
    desk.key("Return")  # and the cell
    wait_for("the title to mark the change", lambda: desk.windows(f"{title}*"))
    desk.key("ctrl+s")
    box = desk.wait_window("qfgrid", besides=[grid])
    box.wait_text("データを書き換えました。", family="IPAPGothic", pixels=13)
    box.wait_active()
    ed.answer(box, "Return")
    written = read(path)
    expect(written[at] == 77, f"７７ typed into 忠誠 wrote {written[at]}")
    log("７７ from the input method in a grid cell is 77 in the file")
    grid = desk.wait_window(title)
    grid.activate()
    desk.key("ctrl+q")
    expect(desk.wait_exit(process) == 0, "qfgrid did not end with code 0")
