#!/usr/bin/env python3
"""The editor used as a person uses it, one case per run:

    cases.py CASE --bin DIR --source DIR --qfgen PATH --textimage PATH --failures DIR

Each case starts the built program on its own desktop (qfdesktop.Desktop), clicks and types
as a person would, and reads what happened from the screen and from the files.

A case is a function case_NAME(desk, ed, args); CMake makes it the test e2e_NAME. It runs once,
side by side with the others on a busy machine: every step waits for what it needs to see
(qfdesktop's docstring lists the waits, the input and the popup's click), never for a fixed
time, and a check of the screen after an input is a wait_for, since the program paints when
it gets to it. Editor holds the program's own steps: start, open_editor, load (the open
dialog), pick (a record from the list's drop-down), enter, write, quit, box and answer.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qfdesktop import (Desktop, Failure, Layout, Rect, SCREEN_H, SCREEN_W,  # noqa: E402
                       log, wait_for)

MAIN_TITLE = "草原覇王記～風の旗と銀の鷹Ⅳ～"
EDITOR_TITLE = MAIN_TITLE
ABOUT_TITLE = "About..."
APP_TITLE = "qfedit"  # the caption of plain message boxes: the program file's name
HELP_TITLE = "草原覇王記 改造プログラム ヘルプ"
OPEN_TITLE = "開く"  # the layer's own open dialog, untitled, shows Qt's default title in Japanese
# The windows' bold 15-pixel face ("ＭＳ Ｐゴシック" on the original system).
CONTROL_FONT = dict(family="IPAPGothic", pixels=15, bold=True)


class Editor:
    """The program as one person at one desktop sees it."""

    def __init__(self, desk, bin_dir, source, qfgen):
        self.desk = desk
        self.bin = bin_dir
        self.qfgen = qfgen
        resources = os.path.join(source, "resources")
        self.main_layout = Layout(os.path.join(resources, "Unit1.dfm"))
        self.country_layout = Layout(os.path.join(resources, "Unit2.dfm"))
        self.general_layout = Layout(os.path.join(resources, "Unit3.dfm"))
        self.about_layout = Layout(os.path.join(resources, "Aboutman.dfm"))

    def start(self, program=None):
        """Starts the program; its process and its main menu once it shows."""
        process = self.desk.start(self.desk.as_user([program or os.path.join(self.bin, "qfedit")]))
        others = self.desk.windows(MAIN_TITLE)
        menu = self.desk.wait_window(MAIN_TITLE, besides=others)
        menu.wait_active()
        self.process = process
        return process, menu

    def box(self, caption, text, besides=(), **look):
        """A message box with this caption once it shows text (look: margin=0 for a line
        between two others, whose glyphs leave no blank rows above and below it)."""
        box = self.desk.wait_window(caption, besides=besides)
        box.wait_text(text, **look)
        box.wait_active()
        return box

    def answer(self, box, *keys):
        self.desk.key(*keys)
        self.desk.wait_gone(box)

    def choose(self, menu, item):
        """Picks an item of the main menu's radio group by clicking its text."""
        area = self.main_layout.rect("RadioGroup1")
        hits = menu.wait_text(item, area, **CONTROL_FONT)
        x, y = hits[0]
        text = self.desk.text_image(item, **CONTROL_FONT)
        menu.click(x + text.w // 2, y + text.h // 2)

    def open_editor(self, menu, item):
        """"国データ" or "将軍データ", then "次の画面へ": the editor window."""
        self.choose(menu, item)
        menu.click_control(self.main_layout, "Button1")
        editor = self.desk.wait_window(EDITOR_TITLE, besides=[menu])
        editor.wait_active()
        return editor

    def load(self, editor, layout, path):
        """"ファイル読み込み", the path typed into the open dialog's file name field, Return."""
        editor.click_control(layout, "Button1")
        self.choose_file(editor, path)

    def choose_file(self, editor, path):
        """The open dialog, once it shows: path chosen in it, and the dialog gone."""
        dialog = self.desk.wait_window(OPEN_TITLE)
        dialog.wait_active()
        if self.desk.input_method:
            # Through an input method the keys of the file name field come back on the input
            # method's time, while the completer's popup takes and gives back the focus: some
            # are lost. The player with one picks the save from the list, which shows the
            # folder the program was started in (the desktop's files folder).
            expect(os.path.dirname(path) == self.desk.files,
                   f"with an input method the save must be in {self.desk.files}: {path}")
            self.click_text(dialog, os.path.basename(path), role="edit")
        else:
            self.desk.type(path)
        self.desk.key("Return")
        self.desk.wait_gone(dialog)
        editor.wait_active()

    def click_text(self, window, text, **font):
        """A click on the middle of text, once it shows in window."""
        x, y = window.wait_text(text, **font)[0]
        drawn = self.desk.text_image(text, **font)
        window.click(x + drawn.w // 2, y + drawn.h // 2)

    def load_from_sidebar(self, editor, layout, place, name="User1.qf"):
        """"ファイル読み込み", a click on the dialog's sidebar entry that reads place, a click on
        the file name in the list that follows, Return."""
        editor.click_control(layout, "Button1")
        dialog = self.desk.wait_window(OPEN_TITLE)
        dialog.wait_active()
        for text in (place, name):
            self.click_text(dialog, text, role="edit")
        self.desk.key("Return")
        self.desk.wait_gone(dialog)
        editor.wait_active()

    def pick(self, editor, layout, name):
        """Opens the record list from its arrow and clicks the entry that reads name."""
        r = layout.rect("ComboBox1")
        shown = self.desk.windows_of(self.process)
        c = editor.client()
        popup = self.desk.click_for_popup(c.x + r.x + r.w - 8, c.y + r.y + r.h // 2,
                                          lambda: self.desk.new_window_of(self.process, shown),
                                          "popup from the record list")
        self.click_text(popup, name, role="edit", **CONTROL_FONT)
        self.desk.wait_gone(popup)
        area = Rect(r.x, r.y, r.w - 16, r.h)
        editor.wait_text(name, area, role="edit", **CONTROL_FONT)

    def enter(self, editor, layout, box, text):
        """Clicks into a box, selects its text and types over it."""
        editor.click_control(layout, box)
        self.desk.key("ctrl+a")
        self.desk.type(text)

    def box_shows(self, editor, layout, box, text):
        """Whether the box's text is exactly text, read from the screen.

        The text is looked for with blank space above, below and before it, so that "0" is
        not found in "150"; not after it, where the text cursor may stand.
        """
        margin = 2
        drawn = self.desk.text_image(text, role="edit", margin=margin, **CONTROL_FONT)
        drawn = drawn.crop(Rect(0, 0, drawn.w - margin, drawn.h))
        return bool(editor.screenshot().crop(layout.rect(box)).find(drawn))

    def write(self, editor, layout):
        """"ファイル書き込み", and the success message answered."""
        editor.click_control(layout, "Button3")
        box = self.box(APP_TITLE, "データを書き換えました。", besides=[editor])
        self.answer(box, "Return")
        editor.wait_active()

    def quit(self, process, menu):
        """"終了" answered Yes; the program's exit code."""
        menu.click_control(self.main_layout, "Button2")
        box = self.box("終了", "作業を終了しますか？")
        self.answer(box, "alt+y")
        return self.desk.wait_exit(process)


def expect(condition, what):
    if not condition:
        raise Failure(what)


# --- the save files ---------------------------------------------------------------------------

COUNTRY_TABLE = dict(start=124415, stride=9298, name=8)
GENERAL_TABLE = dict(start=4318, stride=55, name=16)


def new_save(desk, ed, name="User1.qf"):
    """A generated save in the desktop's files folder: its path and its bytes."""
    path = os.path.join(desk.files, name)
    subprocess.run([ed.qfgen, path], check=True)
    desk.hand_over(path)
    with open(path, "rb") as f:
        return path, f.read()


def record_name(save, table, index):
    """A record's list entry as a person reads it: its name bytes without NULs, as CP932."""
    start = table["start"] + table["stride"] * index
    return save[start:start + table["name"]].replace(b"\0", b"").decode("cp932")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def differences(a, b):
    """{offset: (byte in a, byte in b)} where two files of the same size differ."""
    expect(len(a) == len(b), f"the file changed its size from {len(a)} to {len(b)}")
    return {i: (x, y) for i, (x, y) in enumerate(zip(a, b)) if x != y}


def backup_of(path):
    return os.path.splitext(path)[0] + ".BAK"


# --- 1. the road of one edit ------------------------------------------------------------------

def case_road_of_one_edit(desk, ed, _args):
    path, original = new_save(desk, ed)
    country = 6
    base = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country
    money, iron = 12345, 77  # 金銭: a word at record offset 25; 鉄: a byte at 63
    expect(int.from_bytes(original[base + 25:base + 27], "little") != money
           and original[base + 63] != iron, "the generated save already holds the new values")

    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, path)
    name = record_name(original, COUNTRY_TABLE, country)
    ed.pick(editor, ed.country_layout, name)
    log(f"country {country} {name!r} shown")
    ed.enter(editor, ed.country_layout, "Edit3", str(money))
    ed.enter(editor, ed.country_layout, "Edit48", str(iron))
    desk.key("Tab")
    ed.write(editor, ed.country_layout)

    written = read(path)
    expected = {base + 25: (original[base + 25], money & 0xFF),
                base + 26: (original[base + 26], money >> 8),
                base + 63: (original[base + 63], iron)}
    expected = {k: v for k, v in expected.items() if v[0] != v[1]}
    changed = differences(original, written)
    log(f"the file differs at {sorted(changed)}")
    expect(changed == expected, f"the write changed {changed}, not {expected}")
    expect(read(backup_of(path)) == original, "the .BAK does not hold the file as it was")
    log("the .BAK holds the file as it was")

    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 1c. the list's text field, and the keyboard --------------------------------------------

def money_of(save, country):
    base = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country
    return int.from_bytes(save[base + 25:base + 27], "little")


def composing(window, text, area=None, **font):
    """Whether an input method's composition reads text in area of window. The field draws it
    in its own face, underlined just below the glyphs: looked for without blank margins."""
    return bool(window.find_text(text, area, margin=0, **font))


def list_shows(ed, editor, layout, name):
    """Whether the list's text field reads exactly name, nothing of it selected (blank space
    above, below and before it; not after, where the text cursor may stand)."""
    r = layout.rect("ComboBox1")
    margin = 2
    drawn = ed.desk.text_image(name, role="edit", margin=margin, **CONTROL_FONT)
    drawn = drawn.crop(Rect(0, 0, drawn.w - margin, drawn.h))
    return bool(editor.screenshot().crop(Rect(r.x, r.y, r.w - 16, r.h)).find(drawn))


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
# --- 1b. a save another program wrote after the load -------------------------------------------

# The two editors for the changed save: its data kind, one record, the field the game changes
# too (box, record offset, width, the game's value, ours), a field only the player changes
# (box, offset, value), and the field of the next record the game changes alone (offset, width,
# value).
CHANGED_SAVE = {
    "country": dict(kind="国データ", layout="country_layout", table=COUNTRY_TABLE, record=6,
                    both=("Edit3", 25, 2, 999, 12345),   # 金銭, a word
                    ours=("Edit48", 63, 77),             # 鉄, a byte
                    theirs=(25, 2, 4321)),
    "general": dict(kind="将軍データ", layout="general_layout", table=GENERAL_TABLE, record=5,
                    both=("Edit2", 39, 1, 80, 100),      # 忠誠
                    ours=("Edit3", 40, 77),              # 勲功
                    theirs=(40, 1, 55)),
}


def changed_save(desk, ed, which):
    """The game writes the save while the editor holds two edits of one record, one of them in
    a value the game changed too: いいえ writes nothing; はい, then いいえ to the conflict, writes
    the other edit into the game's file and keeps the game's value of the conflict."""
    row = CHANGED_SAVE[which]
    layout, table = getattr(ed, row["layout"]), row["table"]
    both_box, both_at, both_width, game_value, our_value = row["both"]
    ours_box, ours_at, ours_value = row["ours"]
    theirs_at, theirs_width, theirs_value = row["theirs"]
    path, original = new_save(desk, ed)
    base = table["start"] + table["stride"] * row["record"]
    other = base + table["stride"]  # the next record
    process, menu = ed.start()
    editor = ed.open_editor(menu, row["kind"])
    ed.load(editor, layout, path)
    ed.pick(editor, layout, record_name(original, table, row["record"]))
    ed.enter(editor, layout, both_box, str(our_value))
    ed.enter(editor, layout, ours_box, str(ours_value))
    desk.key("Tab")

    # The game writes the save the way it does: a new file renamed into place. It changed
    # the same field of this record, a field of the next record, and a byte outside the tables.
    theirs = bytearray(original)
    theirs[10] ^= 0xFF
    theirs[base + both_at:base + both_at + both_width] = game_value.to_bytes(both_width, "little")
    theirs[other + theirs_at:other + theirs_at + theirs_width] = \
        theirs_value.to_bytes(theirs_width, "little")
    with open(path + ".new", "wb") as f:
        f.write(theirs)
    os.replace(path + ".new", path)
    log("another program wrote the save after the load")

    # The question wraps its text, which names the whole path, wherever the path's length puts
    # the breaks; the text is looked for across a line break too.
    question = "今のファイルに書き込みますか？"

    def asked(text):
        return ed.box("確認", text, besides=[editor], margin=0)

    editor.click_control(layout, "Button3")
    box = asked(question)
    log("the merge question shows under 確認")
    ed.answer(box, "Return")  # いいえ is the default
    editor.wait_active()
    expect(read(path) == bytes(theirs), "Return on the question wrote into the other program's save")
    expect(not os.path.exists(backup_of(path)), "a backup was made although nothing was written")
    log("Return answered いいえ: the other program's bytes are kept")

    editor.click_control(layout, "Button3")
    box = asked(question)
    ed.answer(box, "alt+y")
    box = asked("次の値はほかのプログラムも変更しました。")
    log("the conflict list shows")
    ed.answer(box, "alt+n")  # いいえ: the file's value stays
    done = ed.box(APP_TITLE, "データを書き換えました。", besides=[editor])
    ed.answer(done, "Return")
    editor.wait_active()
    expected = bytearray(theirs)
    expected[base + ours_at] = ours_value
    expect(read(path) == bytes(expected), "the write did not keep the game's values and add ours")
    expect(read(backup_of(path)) == bytes(theirs), "the .BAK does not hold what the write replaced")
    expect(ed.box_shows(editor, layout, both_box, str(game_value)),
           "the window does not show the file's value of the field both changed")
    log(f"our one value went into the game's save; its values and its byte stayed; the box shows {game_value}")

    editor.click_control(layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


def case_changed_save(desk, ed, _args):
    changed_save(desk, ed, "country")


def case_changed_save_general(desk, ed, _args):
    changed_save(desk, ed, "general")


def case_unwritable_folder(desk, ed, _args):
    """A player's save in a folder that takes no new file (0555), with no .BAK possible: the
    question says the history holds the file as it was, and はい rewrites the save in place;
    once the history cannot be written either, nothing is asked that cannot work: the write is
    refused with its reason and the file stays as it is."""
    folder = os.path.join(desk.files, "saves")
    os.makedirs(folder)
    path, original = new_save(desk, ed, "saves/User1.qf")
    desk.hand_over(folder)
    os.chmod(folder, 0o555)
    country = 6
    base = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")

    # These boxes wrap texts that name the whole path: words are looked for without blank
    # space before them.
    def shown(text):
        return ed.box("確認", text, besides=[editor], margin=0)

    ed.load(editor, ed.country_layout, path)
    ed.pick(editor, ed.country_layout, record_name(original, COUNTRY_TABLE, country))
    ed.enter(editor, ed.country_layout, "Edit3", "12345")  # 金銭: a word at record offset 25
    desk.key("Tab")

    editor.click_control(ed.country_layout, "Button3")
    ed.answer(ed.box(APP_TITLE, "バックアップ処理でエラーが発生しました。", besides=[editor]), "Return")
    question = shown("書き換えますか？")
    log("the question says the history holds the file")
    ed.answer(question, "alt+y")
    ed.answer(ed.box(APP_TITLE, "データを書き換えました。", besides=[editor]), "Return")
    editor.wait_active()
    expected = bytearray(original)
    expected[base + 25:base + 27] = (12345).to_bytes(2, "little")
    expect(read(path) == bytes(expected), "the save was not rewritten in place")
    expect(not os.path.exists(backup_of(path)), "a .BAK appeared in a folder that takes no file")
    history = os.path.join(desk.home, ".local/share/qfedit/history")
    kept = [os.path.join(d, n) for d, _, names in os.walk(history) for n in names if "Z-" in n]
    expect([read(k) for k in kept] == [original], "the history does not hold the file as it was")
    log("はい rewrote the save in place behind its version in the history")

    # The history's folder closed to its owner: neither a backup nor a version can be made.
    for d in {os.path.dirname(k) for k in kept}:
        os.chmod(d, 0o500)
    ed.enter(editor, ed.country_layout, "Edit3", "222")
    desk.key("Tab")
    editor.click_control(ed.country_layout, "Button3")
    ed.answer(shown("履歴を保存できませんでした"), "Return")
    ed.answer(shown("安全に書き込めません"), "Return")
    editor.wait_active()
    expect(read(path) == bytes(expected), "a write went through with neither a backup nor a version")
    log("with no history either, the write was refused with its reason")

    # The refused write left the edit unwritten: closing asks, as it should.
    editor.click_control(ed.country_layout, "Button6")
    ed.answer(shown("閉じますか？"), "alt+y")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 2. Ｍａｘにする --------------------------------------------------------------------------------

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


# --- 3. a range message and a conversion error ------------------------------------------------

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


# --- 3b. a value the player does not touch, a read over an edit -------------------------------

COUNTRY_BOXES = [f"Edit{i}" for i in range(1, 49) if i != 5]  # the layout has no Edit5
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


def boxes_blank(editor, layout, names):
    """The boxes (and the record list's field, less its arrow) that show a text on the screen."""
    shot = editor.screenshot()
    inked = []
    for name in names:
        r = layout.rect(name)
        inner = Rect(r.x + 3, r.y + 3, r.w - (19 if name == "ComboBox1" else 6), r.h - 6)
        if dark_pixels(shot.crop(inner)):
            inked.append(name)
    return inked


def case_load_over_edit(desk, ed, _args):
    """A read over an edit not written asks first: いいえ keeps the window and its edit, はい reads
    the other save with no record picked and every box blank; nothing is written."""
    path, original = new_save(desk, ed)
    other_path, other = new_save(desk, ed, "User2.qf")
    country = 6
    scale_at = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country + 22  # 規模, a byte
    scale = "1" if original[scale_at] != 1 else "2"
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, path)
    ed.pick(editor, ed.country_layout, record_name(original, COUNTRY_TABLE, country))
    ed.enter(editor, ed.country_layout, "Edit1", scale)
    desk.key("Tab")


    def load_question():
        """「書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？」, in two
        lines; read in two pieces that the screen draws as a text drawn alone (a longer piece
        from the middle of the line falls on other sub-pixel positions)."""
        box = ed.box("確認", "書き込んでいない変更があります。", besides=[editor])
        expect(box.find_text("書き込まずに別の"), "the question is not the load's")
        return box
    editor.click_control(ed.country_layout, "Button1")
    box = load_question()
    ed.answer(box, "Return")  # いいえ, the default
    editor.wait_active()
    expect(not desk.windows(OPEN_TITLE), "いいえ opened the open dialog")
    expect(ed.box_shows(editor, ed.country_layout, "Edit1", scale), "いいえ lost the edit of 規模")
    log("a read over the edit asks; いいえ keeps the window and the edit")

    editor.click_control(ed.country_layout, "Button1")
    box = load_question()
    ed.answer(box, "alt+y")
    ed.choose_file(editor, other_path)
    shown = COUNTRY_BOXES + ["ComboBox1"]
    wait_for("the boxes and the list to go blank",
             lambda: not boxes_blank(editor, ed.country_layout, shown), 5)
    log("はい reads the other save: no record picked, every box blank")

    ed.pick(editor, ed.country_layout, record_name(other, COUNTRY_TABLE, country))
    expect(ed.box_shows(editor, ed.country_layout, "Edit1", str(other[scale_at])),
           "the other save's 規模 is not shown")
    editor.click_control(ed.country_layout, "Button6")  # nothing to ask: no edit since the read
    desk.wait_gone(editor)
    expect(read(path) == original and read(other_path) == other, "a file changed")
    log("nothing written to either save")
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 4. a second start ------------------------------------------------------------------------

def case_second_start(desk, ed, _args):
    first, menu = ed.start()
    second = desk.start([os.path.join(ed.bin, "qfedit")])
    box = ed.box(APP_TITLE, "すでに起動しています")
    expect_centred(box, "the refusal, the first box of its program,")
    expect([w.id for w in desk.windows(MAIN_TITLE)] == [menu.id],
           "a second main menu opened beside the refusal")
    ed.answer(box, "Return")
    code = desk.wait_exit(second)
    expect(code == 0, f"the refused start ended with code {code}, not 0")
    # The first copy answers 終了 after the refusal: it runs on.
    menu.click_control(ed.main_layout, "Button2")
    ed.answer(ed.box("終了", "作業を終了しますか？"), "alt+n")
    expect(first.poll() is None and menu.visible(), "the first copy did not run on")
    log("second start refused with code 0; the first copy runs on")

    # Ended from its close box (here the window manager's Alt+F4), the first copy asks nothing.
    menu.activate()
    desk.key("alt+F4")
    code = desk.wait_exit(first)
    expect(code == 0, f"the first copy ended with code {code}")

    third, menu = ed.start()
    expect(not desk.windows(APP_TITLE), "a start after the first copy ended was refused")
    expect(ed.quit(third, menu) == 0, "the third start did not end with code 0")
    log("after the first copy ended, a new start runs")


# --- 5. window placement ----------------------------------------------------------------------

def centred(w, h, screen=(SCREEN_W, SCREEN_H)):
    return Rect(max((screen[0] - w) // 2, 0), max((screen[1] - h) // 2, 0), w, h)


def expect_centred(window, what, screen=(SCREEN_W, SCREEN_H), slack=0):
    """The window's frame stands centred on the screen, within slack pixels: at once or once
    its program has moved it there (a box is centred again when its frame is known)."""
    seen = []

    def is_centred():
        r = window.outer()
        c = centred(r.w, r.h, screen)
        seen[:] = [r, c]
        return abs(r.x - c.x) <= slack and abs(r.y - c.y) <= slack
    try:
        wait_for(f"{what} to stand centred", is_centred)
    except Failure:
        raise Failure(f"{what} is not centred: {tuple(seen[0])}, centred {tuple(seen[1])}") from None
    log(f"{what} at {tuple(seen[0])}, centred would be {tuple(seen[1])}")


def move_and_resize(desk, window, dx, dy, dw, dh):
    """Drags the title bar by (dx, dy), then the bottom right corner by (dw, dh)."""
    before = window.outer()
    left, right, top, bottom = window.frame_extents()
    desk.drag(before.x + before.w // 2, before.y + top // 2,
              before.x + before.w // 2 + dx, before.y + top // 2 + dy)
    moved = Rect(before.x + dx, before.y + dy, before.w, before.h)
    wait_for(f"{window!r} to move to {tuple(moved)}", lambda: window.outer() == moved)
    desk.drag(moved.x + moved.w - 2, moved.y + moved.h - 2,
              moved.x + moved.w - 2 + dw, moved.y + moved.h - 2 + dh)
    after = Rect(moved.x, moved.y, moved.w + dw, moved.h + dh)
    wait_for(f"{window!r} to take the size of {tuple(after)}", lambda: window.outer() == after)
    log(f"{window!r}: {tuple(before)} -> {tuple(after)}, "
        f"frame l/r/t/b {left}/{right}/{top}/{bottom}")
    return after


def case_placement(desk, ed, _args):
    process, menu = ed.start()
    first = menu.outer()
    log(f"main menu first shown at {tuple(first)}, frame {menu.frame_extents()}")
    expect(first == centred(293, 202), f"the main menu did not show centred at 293 x 202: {first}")

    menu_rect = move_and_resize(desk, menu, -320, -260, 60, 40)
    editor = ed.open_editor(menu, "国データ")
    design = editor.outer()
    expect(design == centred(842, 473), f"the country editor did not show centred: {design}")
    editor_rect = move_and_resize(desk, editor, -150, 200, 50, 30)
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")

    process, menu = ed.start()
    again = menu.outer()
    log(f"main menu after a restart at {tuple(again)}")
    expect(again == menu_rect, f"the main menu came back at {again}, not {menu_rect}")
    editor = ed.open_editor(menu, "国データ")
    editor_again = editor.outer()
    log(f"country editor after a restart at {tuple(editor_again)}")
    expect(editor_again == editor_rect,
           f"the country editor came back at {editor_again}, not {editor_rect}")
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")

    settings = os.path.join(desk.config, "qfedit", "registry.reg")
    expect(os.path.isfile(settings), f"no settings file at {settings}")
    with open(settings, "wb") as f:
        f.write(b"\x00\xff[SOFTWARE\\ZUB\\QFW95_E\\UNIT1\n\"Top\"=dword:zz\n\"Left\"=\n")
    process, menu = ed.start()
    corrupt = menu.outer()
    log(f"main menu with a corrupt settings file at {tuple(corrupt)}")
    expect(corrupt == centred(293, 202),
           f"with a corrupt settings file the main menu showed at {corrupt}")
    # The program handles its start before a click: a window the damaged file brought up
    # would show by the time the 終了 question does.
    menu.click_control(ed.main_layout, "Button2")
    box = ed.box("終了", "作業を終了しますか？")
    shown = sorted(w.id for w in desk.windows_of(process))
    expect(shown == sorted([menu.id, box.id]),
           f"more than the main menu and the question show: windows {shown}")
    ed.answer(box, "alt+y")
    expect(desk.wait_exit(process) == 0, "the program did not end with code 0")


# What a desktop sets to scale its programs, each on a first run (no stored placement).
SCALINGS = [
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None),
    ("QT_SCREEN_SCALE_FACTORS=2", {"QT_SCREEN_SCALE_FACTORS": "2"}, None),
    ("Xft.dpi 144", {}, "Xft.dpi: 144"),
]
SCALING_SCREEN = (1920, 1080)


def expect_whole(window, what, screen):
    r = window.outer()
    expect(r.x >= 0 and r.y >= 0 and r.x + r.w <= screen[0] and r.y + r.h <= screen[1],
           f"{what} is not whole on the {screen[0]}x{screen[1]} screen: {tuple(r)}")


def case_scaling(desk, ed, _args):
    settings = os.path.join(desk.config, "qfedit", "registry.reg")
    screen = desk.screen
    for what, env, resources in SCALINGS:
        if os.path.exists(settings):
            os.remove(settings)
        if resources:
            subprocess.run(["xrdb", "-merge"], input=resources.encode(), env=desk.env, check=True)
        process = desk.start([os.path.join(ed.bin, "qfedit")], env={**desk.env, **env})
        menu = desk.wait_window(MAIN_TITLE)
        menu.wait_active()
        expect_whole(menu, f"{what}: the main menu", screen)
        expect_centred(menu, f"{what}: the main menu", screen, slack=2)
        # The layouts' pixel places are scaled here, so the keyboard picks and presses: Down
        # ticks the second data kind, Tab goes to 次の画面へ.
        for keys, kind in ((["space"], "country"), (["Down"], "general")):
            desk.key(*keys)
            desk.key("Tab")
            desk.key("space")
            editor = desk.wait_window(EDITOR_TITLE, besides=[menu])
            editor.wait_active()
            expect_whole(editor, f"{what}: the {kind} editor", screen)
            expect_centred(editor, f"{what}: the {kind} editor", screen, slack=2)
            desk.key("alt+F4")
            desk.wait_gone(editor)
            menu.wait_active()
            desk.key("shift+Tab")
        process.terminate()
        desk.wait_exit(process)
        if resources:
            subprocess.run(["xrdb", "-remove"], env=desk.env, check=True)

    # A place stored for a screen since removed: the title bar could not be reached.
    with open(settings, "wb") as f:
        f.write(b"Windows Registry Editor Version 5.00\r\n\r\n"
                b"[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1]\r\n"
                b'"Top"=dword:00001388\r\n"Left"=dword:00002328\r\n'
                b'"Width"=dword:00000125\r\n"Height"=dword:000000ca\r\n')
    process, menu = ed.start()
    expect_whole(menu, "a main menu stored off the screen", screen)
    expect_centred(menu, "a main menu stored off the screen", screen)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 6. help and about box --------------------------------------------------------------------

def viewer_processes(desk):
    """(pid, program file, arguments) of every help viewer this run started."""
    found = []
    for pid in desk.marked_pids():
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if os.path.basename(exe) == "qfhelp":
            found.append((pid, exe, argv[1:]))
    return found


def open_files(pid):
    """The files (not sockets or pipes) that a process holds open."""
    files = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("/"):
            files.add(target)
    return files


def check_help(desk, ed, editor, program_dir):
    """"Ｈｅｌｐ" starts the viewer beside the program on its help file at topic 1, without the
    editor's instance lock (which would refuse the next start while the viewer lives); a second
    press brings that viewer back to topic 1 instead of starting another."""
    editor.click_control(ed.country_layout, "Button4")
    viewer = desk.wait_window(HELP_TITLE)
    viewers = viewer_processes(desk)
    log(f"help viewer processes: {viewers}")
    expect(len(viewers) == 1, f"not one help viewer: {viewers}")
    pid, exe, argv = viewers[0]
    expect(exe == os.path.join(program_dir, "qfhelp"), f"the viewer is {exe}")
    expect(argv == ["--owner", os.path.join(program_dir, "qfedit.HLP"), "1"],
           f"the viewer was started with {argv}")
    lock = {f for f in open_files(ed.process.pid) if f.endswith("/AppMutex")}
    expect(lock, "the editor holds no instance lock to compare with")
    expect(not lock & open_files(pid), f"the viewer holds the editor's {lock}")
    # Topic 1's title, in the viewer's 14-point bold face, shows above the topic's text.
    band = Rect(0, 0, viewer.client().w, 40)
    title = dict(family="IPAPGothic", points=14, bold=True)
    viewer.wait_text("はじめに（目次）", band, **title)
    viewer.activate()
    desk.key("Down")
    viewer.wait_text("メインメニュー", band, **title)
    editor.activate()
    editor.click_control(ed.country_layout, "Button4")
    viewer.wait_text("はじめに（目次）", band, **title)
    again = [v[0] for v in viewer_processes(desk)]
    expect(again == [pid], f"a second press left the viewers {again}, not {pid} alone")
    shown = [w.id for w in desk.windows(HELP_TITLE)]
    expect(shown == [viewer.id], f"help windows {shown} after the second press")
    log("a second press brought the viewer back to topic 1")
    viewer.activate()
    desk.key("Escape")
    desk.wait_gone(viewer)
    editor.activate()


def case_help_ends_with_editor(desk, ed, _args):
    """The viewer ends when the editor does, killed with SIGKILL included."""
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    editor.click_control(ed.country_layout, "Button4")
    desk.wait_window(HELP_TITLE)
    viewers = viewer_processes(desk)
    expect(len(viewers) == 1, f"not one help viewer: {viewers}")
    pid = viewers[0][0]
    process.kill()
    process.wait()

    def ended():
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(") ")[-1][0] == "Z"
        except OSError:
            return True
    wait_for("the help viewer to end with the killed editor", ended)
    log("the viewer ended with the killed editor")


def dark_pixels(image):
    """The pixels of the credits' text and shadow: far darker than any of the background."""
    return {(i // 3 % image.w, i // 3 // image.w)
            for i in range(0, len(image.data), 3)
            if image.data[i] + image.data[i + 1] + image.data[i + 2] < 3 * 150}


def credits_shift(a, b, height):
    """How far the credits moved up from picture a to picture b, and how well they match."""
    best = (0, 0.0)
    for s in range(-20, 41):
        moved = {(x, y - s) for x, y in a if 0 <= y - s < height}
        if len(moved) < 50:
            continue
        share = len(moved & b) / len(moved)
        if share > best[1]:
            best = (s, share)
    return best


def case_help_and_about(desk, ed, _args):
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    check_help(desk, ed, editor, ed.bin)

    editor.click_control(ed.country_layout, "Button5")
    about = desk.wait_window(ABOUT_TITLE)
    about.wait_active()
    expect_centred(about, "the about box, the first window of its frame,")
    view = ed.about_layout.rect("pbxView")

    def credits():
        pixels = dark_pixels(about.screenshot().crop(view))
        return pixels if len(pixels) > 200 else None
    # The credits enter from the bottom edge; then they move up, the same text a few pixels
    # higher in a later picture. A picture they have moved past is replaced by the newer one.
    seen = [wait_for("the credits to show in the about box", credits)]

    def moved_up():
        later = credits() or set()
        shift, share = credits_shift(seen[0], later, view.h)
        if shift >= 3 and share > 0.9:
            return shift, share, len(seen[0]), len(later)
        if share <= 0.9:
            seen[0] = later or seen[0]
        return None
    shift, share, before, after = wait_for("the credits to move up", moved_up)
    log(f"credits: {before} and {after} text pixels; moved up {shift} px, "
        f"{share:.0%} of them matching")
    # Its OK has the focus from the start and answers Return.
    about.activate()
    desk.key("Return")
    desk.wait_gone(about)
    log("Return closed the about box")

    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 7. 終了 ------------------------------------------------------------------------------------

def case_quit(desk, ed, _args):
    process, menu = ed.start()
    menu.click_control(ed.main_layout, "Button2")
    box = ed.box("終了", "作業を終了しますか？")
    ed.answer(box, "alt+n")
    expect(process.poll() is None, "the program ended although No was answered")
    expect(menu.visible(), "the main menu went away although No was answered")
    log("No keeps the main menu")
    code = ed.quit(process, menu)  # its question shows again: the program ran on after No
    expect(code == 0, f"Yes ended the program with code {code}, not 0")
    log("Yes ends the program with code 0")


# --- 8. the open dialog -----------------------------------------------------------------------

def case_open_dialog(desk, ed, _args):
    """A save inside a Wine prefix: the dialog's sidebar names its folder and a click there
    shows it; after a new start the dialog opens in the folder of the file loaded last."""
    folder = os.path.join(desk.home, ".wine", "drive_c", "users", "player", "Documents", "草原覇王記")
    os.makedirs(os.path.join(desk.home, ".wine", "drive_c", "windows"))
    os.makedirs(folder)
    subprocess.run([ed.qfgen, os.path.join(folder, "User1.qf")], check=True)
    name = record_name(read(os.path.join(folder, "User1.qf")), COUNTRY_TABLE, 6)

    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    # The sidebar names the prefix's save folder; a click there lists its save.
    ed.load_from_sidebar(editor, ed.country_layout, "草原覇王記")
    ed.pick(editor, ed.country_layout, name)
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")

    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, "User1.qf")
    ed.pick(editor, ed.country_layout, name)
    log("after a new start the dialog opens in the folder loaded from last")
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 9. the grid: open, filter, sort, one bulk edit, write ------------------------------------

GRID_TITLE = "草原覇王記 一覧表"
GRID_OPEN_TITLE = "セーブデータを開く"
# The grid's cells: the application's face, 13 pixels, ink on the view's white.
GRID_FONT = dict(family="IPAPGothic", pixels=13, role="edit")
GRID_BOX_FONT = dict(family="IPAPGothic", pixels=13)


def grid_box(desk, caption, text, besides, **look):
    """A message box of the grid with this caption once it shows text, in the grid's face."""
    box = desk.wait_window(caption, besides=besides)
    box.wait_text(text, **GRID_BOX_FONT, **look)
    box.wait_active()
    return box


def grid_cell_text(grid, text, area=None):
    """Where a cell's text stands in the grid's client area: a list of (x, y)."""
    return grid.find_text(text, area, **GRID_FONT)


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


# --- 9. the grid beside the editor: the grid's write keeps the editor's -----------------------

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


# --- 10. the grid's filter through an input method -------------------------------------------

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


# --- the installed program --------------------------------------------------------------------

INSTALLED = {
    "bin/qfedit": "../lib/qfedit/qfedit",
    "bin/qfsave": "../lib/qfedit/qfsave",
    "bin/qfgrid": "../lib/qfedit/qfgrid",
    "lib/qfedit/qfedit": None,
    "lib/qfedit/qfhelp": None,
    "lib/qfedit/qfedit.HLP": None,
    "lib/qfedit/qfsave": None,
    "lib/qfedit/qfgrid": None,
    "share/applications/qfedit.desktop": None,
    "share/doc/qfedit/copyright": None,
    "share/doc/qfedit/changelog.Debian.gz": None,
    "share/man/man1/qfedit.1.gz": None,
    "share/man/man1/qfsave.1.gz": None,
    "share/man/ja/man1/qfedit.1.gz": None,
    "share/man/ja/man1/qfsave.1.gz": None,
    "share/icons/hicolor/scalable/apps/qfedit.svg": None,
    **{f"share/icons/hicolor/{n}x{n}/apps/qfedit.png": None for n in (16, 24, 32, 48, 64, 128, 256)},
    "share/applications/qfgrid.desktop": None,
    "share/man/ja/man1/qfgrid.1.gz": None,
    "share/bash-completion/completions/qfsave": None,
}


def case_installed(desk, ed, args):
    """cmake --install into a new prefix (or a prefix installed before, --prefix), then the
    program started from its bin/ link."""
    if args.prefix:
        prefix = args.prefix
    elif args.build:
        prefix = os.path.join(desk.root, "prefix")
        r = subprocess.run(["cmake", "--install", args.build, "--strip", "--prefix", prefix],
                           capture_output=True, text=True)
        expect(r.returncode == 0, f"cmake --install failed: {r.stderr}")
    else:
        raise Failure("the installed case needs --build or --prefix")
    tree = {}
    for relative in INSTALLED:
        path = os.path.join(prefix, relative)
        if os.path.lexists(path):
            tree[relative] = os.readlink(path) if os.path.islink(path) else None
    if not args.prefix:
        # A new prefix holds nothing else: no data file in bin/, no test program.
        for folder, _, names in os.walk(prefix):
            for name in names:
                relative = os.path.relpath(os.path.join(folder, name), prefix)
                tree.setdefault(relative, "unexpected")
    log(f"installed in {prefix}: " + ", ".join(f"{k} -> {v}" if v else k
                                               for k, v in sorted(tree.items())))
    expect(tree == INSTALLED, f"the installed tree is {tree}")
    for name in ("qfedit", "qfhelp", "qfsave", "qfgrid"):
        expect(os.access(os.path.join(prefix, "lib/qfedit", name), os.X_OK),
               f"lib/qfedit/{name} cannot be run")

    r = subprocess.run([os.path.join(prefix, "bin", "qfsave"), "--help"], capture_output=True,
                       env=desk.env)
    expect(r.returncode == 0 and r.stdout, "bin/qfsave --help did not answer")

    process, menu = ed.start(os.path.join(prefix, "bin", "qfedit"))
    log(f"the installed main menu shows at {tuple(menu.outer())}")
    editor = ed.open_editor(menu, "国データ")
    check_help(desk, ed, editor, os.path.join(prefix, "lib", "qfedit"))
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the installed program did not end with code 0")


# --- the history of the writes -------------------------------------------------------------

def case_history(desk, ed, _args):
    path, original = new_save(desk, ed)
    qfsave = os.path.join(ed.bin, "qfsave")
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, path)
    ed.pick(editor, ed.country_layout, record_name(original, COUNTRY_TABLE, 6))
    ed.enter(editor, ed.country_layout, "Edit48", "77")
    desk.key("Tab")
    ed.write(editor, ed.country_layout)
    first = read(path)

    # A file where the history's folder belongs: the next write cannot keep the state it
    # replaces, says so under 確認, and writes.
    folder = os.path.join(desk.home, ".local", "share", "qfedit")
    os.rename(folder, folder + "-aside")
    open(folder, "w").close()
    ed.enter(editor, ed.country_layout, "Edit48", "78")
    desk.key("Tab")
    editor.click_control(ed.country_layout, "Button3")
    box = ed.box("確認", "履歴を保存できませんでした:", besides=[editor])
    log("履歴を保存できませんでした: ... under 確認")
    ed.answer(box, "Return")
    box = ed.box(APP_TITLE, "データを書き換えました。", besides=[editor])
    ed.answer(box, "Return")
    second = read(path)
    expect(second != first and read(backup_of(path)) == first, "the second write did not go on")
    os.remove(folder)
    os.rename(folder + "-aside", folder)
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")

    # What the player then does: list the history and take the original back, then undo that.
    listing = desk.run([qfsave, "history", path]).splitlines()
    expect(len(listing) == 1 and listing[0].startswith("1  ") and listing[0].endswith("（最初の版）"),
           f"qfsave history shows {listing}")
    desk.run([qfsave, "restore", path, "--from", "1", "--yes"])
    expect(read(path) == original, "restore --from 1 did not give the original back")
    log("qfsave restore --from 1 gave the original back")
    expect(len(desk.run([qfsave, "history", path]).splitlines()) == 2, "the restore kept nothing")
    desk.run([qfsave, "restore", path, "--from", "1", "--yes"])
    expect(read(path) == second, "the restore could not be undone")


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bin", required=True, help="the folder of qfedit, qfhelp, qfedit.HLP")
    parser.add_argument("--source", required=True, help="the source tree (for the layouts)")
    parser.add_argument("--qfgen", required=True, help="the test save generator")
    parser.add_argument("--textimage", required=True, help="the e2e_textimage helper")
    parser.add_argument("--failures", required=True, help="where a failed case's screen goes")
    parser.add_argument("--build", help="the build folder, for the installed case")
    parser.add_argument("--prefix", help="for the installed case: a prefix installed before")
    parser.add_argument("--timeout", type=int, default=90)
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    started = time.monotonic()
    screen = SCALING_SCREEN if args.case == "scaling" else (SCREEN_W, SCREEN_H)
    with Desktop(args.case, args.failures, args.textimage, args.timeout, screen,
                 input_method=args.case in ("input_method", "grid_input_method"),
                 unprivileged=args.case == "unwritable_folder") as desk:
        CASES[args.case](desk, Editor(desk, args.bin, args.source, args.qfgen), args)
    log(f"[{args.case}] passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        sys.exit(f"FAILED: {e}")
