"""The country and general editors: the record list and the keyboard, Ｍａｘにする, the range
message and a conversion error, a value the player does not touch."""

from program import (APP_TITLE, COUNTRY_TABLE, EDITOR_TITLE, GENERAL_TABLE, backup_of,
                     differences, expect, list_shows, money_of, new_save, read, record_name)
from qfdesktop import log, wait_for


def open_by_keyboard(ed, menu, item):
    """The data kind clicked, then Tab to "次の画面へ" and Return."""
    ed.choose(menu, item)
    ed.desk.key("Tab")
    ed.desk.key("Return")
    editor = ed.desk.wait_window(EDITOR_TITLE, besides=[menu])
    editor.wait_active()
    return editor


def case_typed_list(desk, ed, _args):
    path, original = new_save(desk, ed)
    north, south = record_name(original, COUNTRY_TABLE, 0), record_name(original, COUNTRY_TABLE, 7)
    expect((north[0], south[0]) == ("北", "南")
           and all(not record_name(original, COUNTRY_TABLE, i).startswith("南") for i in range(7)),
           f"the generated names do not suit the case: {north}, {south}")

    process, menu = ed.start()
    editor = open_by_keyboard(ed, menu, "国データ")
    log("Tab to 次の画面へ and Return opened the editor")
    layout = ed.country_layout
    ed.load(editor, layout, path)
    # The first entry is the drop-down's current row, drawn highlighted: picked by Down.
    editor.click_control(layout, "ComboBox1")
    desk.key("Down")
    wait_for(f"{north} picked", lambda: list_shows(ed, editor, layout, north))

    # A search typed after the name: no name begins so; Return puts the name back.
    editor.click_control(layout, "ComboBox1")
    desk.key("End")
    desk.key_character("南")
    wait_for(f"{north}南 in the list's field", lambda: list_shows(ed, editor, layout, north + "南"))
    desk.key("Return")
    ed.enter(editor, layout, "Edit3", "5555")
    desk.key("Tab")
    wait_for(f"the list to name {north} after Return", lambda: list_shows(ed, editor, layout, north))
    ed.write(editor, layout)
    first = read(path)
    expect(money_of(first, 0) == 5555, f"5555 is not in {north}'s money: {money_of(first, 0)}")
    expect(differences(original, first).keys() <= {COUNTRY_TABLE['start'] + 25,
                                                    COUNTRY_TABLE['start'] + 26},
           "the write changed more than the money of record 0")
    log(f"typed 南 after {north}: put back, 5555 written into {north}")

    # A name's beginning over the whole text: completes, and picks as the drop-down does.
    ed.enter(editor, layout, "Edit3", "1234")
    editor.click_control(layout, "ComboBox1")
    desk.key("ctrl+a")
    desk.key_character("南")
    desk.key("Return")
    ed.enter(editor, layout, "Edit3", "4444")
    desk.key("Tab")
    wait_for(f"the list to name {south}", lambda: list_shows(ed, editor, layout, south))

    # ファイル書き込み by Tab and Return; the Return that answers the box is held, and its
    # auto-repeat must not write again (that would back up the file this write made).
    editor.click_control(layout, "Edit48")
    desk.key("Tab", "Tab", "Tab", "Tab")  # the list, ファイル読み込み, クリアー, ファイル書き込み
    desk.key("Return")
    box = ed.box(APP_TITLE, "データを書き換えました。", besides=[editor])
    desk.run(["xdotool", "keydown", "Return", "sleep", "1.5", "keyup", "Return"])
    desk.wait_gone(box)
    # The program handles its input in order: once a value typed after the held key shows,
    # every repeat of the key has been handled, and a second write would have shown its box
    # (which would also keep the typing from the editor). The value is then put back.
    ed.enter(editor, layout, "Edit3", "1")
    wait_for("a second box, or the 1 typed after the held Return",
             lambda: desk.windows(APP_TITLE) or ed.box_shows(editor, layout, "Edit3", "1"))
    expect(not desk.windows(APP_TITLE), "a second box came up: written twice")
    ed.enter(editor, layout, "Edit3", "4444")
    desk.key("Tab")
    second = read(path)
    expect(money_of(second, 0) == 1234 and money_of(second, 7) == 4444,
           f"money of {north} {money_of(second, 0)}, of {south} {money_of(second, 7)}")
    expect(read(backup_of(path)) == first, "the .BAK is not the file as the first write left it")
    log(f"南 over {north}: {south} picked, {north}'s 1234 stored first, 4444 into {south}; "
        "Return wrote once")

    editor.click_control(layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- Ｍａｘにする -----------------------------------------------------------------------------

def case_max_proficiency(desk, ed, _args):
    path, original = new_save(desk, ed)
    general = 8
    base = GENERAL_TABLE["start"] + GENERAL_TABLE["stride"] * general

    process, menu = ed.start()
    editor = ed.open_editor(menu, "将軍データ")
    ed.load(editor, ed.general_layout, path)
    name = record_name(original, GENERAL_TABLE, general)
    ed.pick(editor, ed.general_layout, name)
    log(f"general {general} {name!r} shown")
    editor.click_control(ed.general_layout, "CheckBox1")
    ed.write(editor, ed.general_layout)

    changed = differences(original, read(path))
    log(f"the file differs at {sorted(changed)}")
    expected = {base + 47: (original[base + 47], 255), base + 48: (original[base + 48], 255)}
    expect(changed == expected, f"the write changed {changed}, not {expected}")
    expect(read(backup_of(path)) == original, "the .BAK does not hold the file as it was")

    editor.click_control(ed.general_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- a range message and a conversion error ---------------------------------------------------

def case_range_message(desk, ed, _args):
    path, original = new_save(desk, ed)
    process, menu = ed.start()
    editor = ed.open_editor(menu, "将軍データ")
    ed.load(editor, ed.general_layout, path)
    ed.pick(editor, ed.general_layout, record_name(original, GENERAL_TABLE, 8))

    # Each box is read while the focus is elsewhere, where no text cursor stands over it.
    ed.enter(editor, ed.general_layout, "Edit2", "150")  # 忠誠, 0 to 100
    desk.key("Tab")
    box = ed.box("入力確認", "値が無効です。有効値は（0～100）です。", besides=[editor])
    log("150 in 忠誠: 値が無効です。有効値は（0～100）です。 under 入力確認")
    wait_for("忠誠 to show 150 while the message is up",
             lambda: ed.box_shows(editor, ed.general_layout, "Edit2", "150")
             and not ed.box_shows(editor, ed.general_layout, "Edit2", "0"))
    ed.answer(box, "Return")
    wait_for("忠誠 to show 0", lambda: ed.box_shows(editor, ed.general_layout, "Edit2", "0"))
    expect(not ed.box_shows(editor, ed.general_layout, "Edit2", "150"), "the box still shows 150")
    log("the box then shows 0")

    ed.enter(editor, ed.general_layout, "Edit2", "abc")
    desk.key("Tab")
    box = ed.box(APP_TITLE, "'abc' は整数ではありません.", besides=[editor])
    log("abc in 忠誠: 'abc' は整数ではありません.")
    ed.answer(box, "Return")
    desk.key("Tab")
    wait_for("忠誠 to keep its abc", lambda: ed.box_shows(editor, ed.general_layout, "Edit2", "abc"))
    log("the box keeps abc")

    # abc is no value of the file: closing asks, いいえ (the default, Return) keeps the window.
    editor.click_control(ed.general_layout, "Button6")
    box = ed.box("確認", "書き込んでいない変更があります。書き込まずに閉じますか？", besides=[editor])
    ed.answer(box, "Return")
    editor.wait_active()
    wait_for("いいえ to keep the window as it was, abc in 忠誠",
             lambda: editor.visible() and ed.box_shows(editor, ed.general_layout, "Edit2", "abc"))
    log("closing with abc asks; いいえ keeps the window")
    desk.key("alt+F4")
    box = ed.box("確認", "書き込んでいない変更があります。書き込まずに閉じますか？", besides=[editor])
    ed.answer(box, "alt+y")
    desk.wait_gone(editor)
    log("Alt+F4 asks too; はい closes")
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")
    expect(read(path) == original, "the file changed although nothing was written")


DEFENCE = 23  # 防御: a word at record offset 23, shown in Edit2, 0 to 800 on entry


def case_untouched_value(desk, ed, _args):
    """A 防御 of 60000 the game stored: shown from its first digit, passed through by Tab
    without the range message, written back byte for byte."""
    path, _generated = new_save(desk, ed)
    country = 6
    at = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country + DEFENCE
    with open(path, "r+b") as f:
        f.seek(at)
        f.write((60000).to_bytes(2, "little"))
    original = read(path)
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, path)
    ed.pick(editor, ed.country_layout, record_name(original, COUNTRY_TABLE, country))
    wait_for("防御 to show 60000 from its first digit",
             lambda: ed.box_shows(editor, ed.country_layout, "Edit2", "600"), 5)
    log("60000 in the three-digit box of 防御 shows from its first digit")

    # From 規模 by Tab through 防御 to 金銭, typing nothing: the write's click would be dropped
    # and its message never come if the range message had come up.
    editor.click_control(ed.country_layout, "Edit1")
    desk.key("Tab")
    desk.key("Tab")
    ed.write(editor, ed.country_layout)
    expect(not desk.windows("入力確認"), "passing through 防御 showed the range message")
    changed = differences(original, read(path))
    expect(not changed, f"the write changed {changed}")
    expect(ed.box_shows(editor, ed.country_layout, "Edit2", "600"), "防御 no longer shows 60000")
    log("tabbed through and written: no message, the file unchanged, 60000 still shown")

    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")
