"""The road of a load and a write: one edit written with its .BAK, a save another program
wrote after the load, a folder that takes no new file, a read over an edit, the open dialog,
the history of the writes."""

import os
import subprocess

from program import (APP_TITLE, COUNTRY_TABLE, GENERAL_TABLE, OPEN_TITLE, backup_of, dark_pixels,
                     desktop, differences, expect, new_save, read, record_name)
from qfdesktop import Rect, log, wait_for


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


# --- a save another program wrote after the load ----------------------------------------------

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


@desktop(unprivileged=True)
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


# --- a value the player does not touch, a read over an edit -----------------------------------

COUNTRY_BOXES = [f"Edit{i}" for i in range(1, 49) if i != 5]  # the layout has no Edit5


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


# --- the open dialog --------------------------------------------------------------------------

def case_open_dialog(desk, ed, _args):
    """A save inside a Wine prefix: the dialog's sidebar names its folder after the prefix, a
    click there shows it; after a new start the dialog opens in the folder of the file loaded
    last."""
    folder = os.path.join(desk.home, ".wine", "drive_c", "users", "player", "Documents", "草原覇王記")
    os.makedirs(os.path.join(desk.home, ".wine", "drive_c", "windows"))
    os.makedirs(folder)
    subprocess.run([ed.qfgen, os.path.join(folder, "User1.qf")], check=True)
    name = record_name(read(os.path.join(folder, "User1.qf")), COUNTRY_TABLE, 6)

    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    # The sidebar names the prefix's save folder after the prefix; a click there lists its save.
    ed.load_from_sidebar(editor, ed.country_layout, "Wine .wine のセーブデータ")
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


# --- the history of the writes ----------------------------------------------------------------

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
