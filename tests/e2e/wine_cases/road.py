"""The Windows editor's road of a write under Wine: one value written with its .BAK and its
version, a history that cannot be kept told with its folder spelt the Windows way, the question
about a save another program wrote after the load, and another writer's lock waited for and
told."""

import os
import subprocess
import time

from program import (APP_TITLE, COUNTRY_TABLE, backup_of, differences, expect, read,
                     record_name)
from qfdesktop import Failure, log, wait_for

SAVE = r"C:\saves\User1.qf"
COUNTRY = 6
MONEY, IRON = 25, 63  # record offsets of 金銭 (a word) and 鉄 (a byte)


def country_at(country, offset):
    return COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country + offset


def with_values(save, *values):
    """The save's bytes with (country, offset, width, value) set."""
    out = bytearray(save)
    for country, offset, width, value in values:
        at = country_at(country, offset)
        out[at:at + width] = value.to_bytes(width, "little")
    return bytes(out)


def make_save(ed):
    """The test save at SAVE in the prefix: its Unix path and its bytes."""
    path = ed.wine.unix_path(SAVE)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([ed.qfgen, path], check=True)
    return path, read(path)


def open_country(ed, save):
    """qfedit.exe started, its country editor, the save loaded through the open dialog and
    COUNTRY picked: the process, the main menu and the editor."""
    process, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    ed.load(editor, ed.country_layout, SAVE)
    ed.pick(editor, ed.country_layout, record_name(save, COUNTRY_TABLE, COUNTRY))
    return process, menu, editor


def enter(ed, editor, box, value):
    ed.enter(editor, ed.country_layout, box, str(value))
    ed.desk.key("Tab")


def close(ed, process, menu, editor):
    editor.click_control(ed.country_layout, "Button6")
    ed.desk.wait_gone(editor)
    expect(ed.quit(process, menu) == 0, "qfedit.exe did not end with code 0")


def versions(ed):
    """The bytes of each version in the prefix's history, by file name."""
    history = os.path.join(ed.wine.local_app_data(), "qfedit", "history")
    return {name: read(os.path.join(folder, name))
            for folder, _, names in os.walk(history) for name in names if "Z-" in name}


def qfsave_exe(ed, *args):
    code, out, err = ed.wine.run("qfsave.exe", *args)
    expect(code == 0, f"qfsave.exe {' '.join(args)} ended with {code}: {err}")
    return out


def linux_qfsave(desk, args, *words):
    """The Linux qfsave run to its end."""
    return subprocess.run([args.qfsave, *words], env=desk.env, capture_output=True, text=True)


def linux_diff(desk, args, old, new):
    """What the Linux qfsave reads as changed between two saves: its lines."""
    r = linux_qfsave(desk, args, "diff", old, new)
    expect(r.returncode in (0, 1), f"qfsave diff ended with {r.returncode}: {r.stderr}")
    return r.stdout.splitlines()


def case_write(desk, ed, args):
    """金銭 of one country changed in qfedit.exe and written: exactly its two bytes change, the
    .BAK holds the save as it was, and so does the one version in %LOCALAPPDATA%'s history."""
    path, original = make_save(ed)
    money = 12345
    old_money = int.from_bytes(original[country_at(COUNTRY, MONEY):][:2], "little")
    expect(old_money != money, "the generated save already holds the new value")
    process, menu, editor = open_country(ed, original)
    enter(ed, editor, "Edit3", money)
    ed.write(editor, ed.country_layout)
    close(ed, process, menu, editor)

    written = read(path)
    expected = with_values(original, (COUNTRY, MONEY, 2, money))
    changed = differences(original, written)
    log(f"the file differs at {sorted(changed)}")
    expect(written == expected, f"the write changed {changed}")
    name = record_name(original, COUNTRY_TABLE, COUNTRY)
    lines = linux_diff(desk, args, backup_of(path), path)
    expect(lines == [f"国 {COUNTRY} {name} Money: {old_money} -> {money}",
                     "名前と項目以外で異なるバイト数: 0"], f"qfsave diff .BAK save: {lines}")
    log(f"the Linux qfsave reads: {lines[0]}")
    expect(read(backup_of(path)) == original, "the .BAK does not hold the save as it was")
    kept = versions(ed)
    expect(list(kept.values()) == [original],
           f"the history holds {sorted(kept)}, not the one version of the save as it was")
    log(f"the .BAK and the version {next(iter(kept))} hold the save as it was")


def case_history_blocked(_desk, ed, _args):
    """A file stands where %LOCALAPPDATA%'s qfedit folder belongs: the write warns that no version
    was kept, naming the history's folder with backslashes alone as Windows spells a path, and
    then writes the value with its .BAK."""
    path, original = make_save(ed)
    local = ed.wine.local_app_data()
    with open(os.path.join(local, "qfedit"), "w") as blocker:
        blocker.write("no folder\n")
    user = os.path.basename(os.path.dirname(os.path.dirname(local)))
    history = "C:\\users\\" + user + "\\AppData\\Local\\qfedit\\history"
    process, menu, editor = open_country(ed, original)
    enter(ed, editor, "Edit3", 12345)  # 金銭
    editor.click_control(ed.country_layout, "Button3")
    warning = ed.box("確認", "履歴を保存できませんでした: " + history + ":", besides=[editor],
                     margin=0)
    log(f"the warning names {history}")
    ed.answer(warning, "Return")
    ed.answer(ed.box(APP_TITLE, "データを書き換えました。", besides=[editor]), "Return")
    editor.wait_active()
    expect(read(path) == with_values(original, (COUNTRY, MONEY, 2, 12345)),
           f"the write changed {differences(original, read(path))}")
    expect(read(backup_of(path)) == original, "the .BAK does not hold the save as it was")
    close(ed, process, menu, editor)


def case_changed_save(desk, ed, _args):
    """qfsave.exe changes the save after the editor's load: 金銭 of the record shown, which the
    player changed too, and 鉄 of the next one. The write asks first: いいえ writes nothing; はい
    asks about the value both changed, where キャンセル writes nothing and いいえ keeps the file's
    value and writes the player's other value into the file as qfsave.exe left it."""
    path, original = make_save(ed)
    process, menu, editor = open_country(ed, original)
    enter(ed, editor, "Edit3", 12345)  # 金銭
    enter(ed, editor, "Edit48", 77)    # 鉄
    qfsave_exe(ed, "set", SAVE, "countries", str(COUNTRY), "金銭=999")
    qfsave_exe(ed, "set", SAVE, "countries", str(COUNTRY + 1), "鉄=55")
    theirs = with_values(original, (COUNTRY, MONEY, 2, 999), (COUNTRY + 1, IRON, 1, 55))
    expect(read(path) == theirs, "qfsave.exe did not write its two values")
    backup = read(backup_of(path))
    log("qfsave.exe wrote the save after the load")

    def ask(*answers):
        """書き込み, the merge question, then the conflict question, each given its key."""
        editor.click_control(ed.country_layout, "Button3")
        texts = ["今のファイルに書き込みますか？", "次の値はほかのプログラムも変更しました。"]
        for text, key in zip(texts, answers):
            ed.answer(ed.box("確認", text, besides=[editor], margin=0), key)

    ask("Return")  # いいえ, the default
    editor.wait_active()
    expect(read(path) == theirs and read(backup_of(path)) == backup, "いいえ wrote")
    log("いいえ to the merge question wrote nothing")
    ask("alt+y", "Return")  # キャンセル, the default of the conflict question
    editor.wait_active()
    expect(read(path) == theirs and read(backup_of(path)) == backup, "キャンセル wrote")
    log("キャンセル to the conflict question wrote nothing")
    ask("alt+y", "alt+n")
    ed.answer(ed.box(APP_TITLE, "データを書き換えました。", besides=[editor]), "Return")
    editor.wait_active()
    merged = with_values(theirs, (COUNTRY, IRON, 1, 77))
    expect(read(path) == merged, f"the write changed {differences(theirs, read(path))}")
    expect(read(backup_of(path)) == theirs, "the .BAK does not hold what the write replaced")
    expect(ed.box_shows(editor, ed.country_layout, "Edit3", "999"),
           "the window does not show the file's 金銭")
    log("いいえ to the conflict kept qfsave.exe's 金銭 999 and wrote 鉄 77 beside its values")
    close(ed, process, menu, editor)


class LockHolder:
    """qfholdlock.exe holding the save's lock: another writer in the middle of its write."""

    def __init__(self, desk, ed, holdlock):
        self.desk = desk
        self.process = desk.start(ed.wine.argv(holdlock, SAVE), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        os.set_blocking(self.process.stdout.fileno(), False)
        said = []

        def locked():
            said.append(self.process.stdout.read() or b"")
            if self.process.poll() is not None:
                raise Failure(f"qfholdlock.exe ended with {self.process.returncode}")
            return b"locked" in b"".join(said)
        wait_for("qfholdlock.exe to hold the save's lock", locked)

    def release(self):
        self.process.stdin.close()
        expect(self.desk.wait_exit(self.process) == 0, "qfholdlock.exe did not end with code 0")


def case_busy(desk, ed, args):
    """Another writer holds the save's lock: the editor's write waits its 10 s, then says the
    save is busy and writes nothing; once the writer is done the write goes through. Then the
    editor holds the lock while its question is up: qfsave.exe set waits and says so, and writes
    once the answer has written the editor's value, so that both values land."""
    path, original = make_save(ed)
    process, menu, editor = open_country(ed, original)
    enter(ed, editor, "Edit3", 12345)  # 金銭

    holder = LockHolder(desk, ed, args.holdlock)
    editor.click_control(ed.country_layout, "Button3")
    asked = time.monotonic()
    box = ed.box("確認", "しばらくしてからもう一度書き込んでください。", besides=[editor], margin=0)
    waited = time.monotonic() - asked
    expect(waited >= 10, f"the busy message came after {waited:.1f} s, not after the 10 s wait")
    ed.answer(box, "Return")
    editor.wait_active()
    expect(read(path) == original and not os.path.exists(backup_of(path)),
           "the write went on while another writer held the lock")
    log(f"another writer's lock: the write waited and told after {waited:.1f} s, wrote nothing")
    holder.release()
    ed.write(editor, ed.country_layout)
    ours = with_values(original, (COUNTRY, MONEY, 2, 12345))
    expect(read(path) == ours,
           f"the write after the release changed {differences(original, read(path))}")
    log("once the other writer was done, the write went through")

    # The Linux qfsave writes 鉄 of another country; the editor's next write asks about that
    # under its lock.
    expect(linux_qfsave(desk, args, "set", path, "countries", "9", "鉄=33").returncode == 0,
           "the Linux qfsave set failed")
    enter(ed, editor, "Edit48", 77)  # 鉄 of COUNTRY
    editor.click_control(ed.country_layout, "Button3")
    question = ed.box("確認", "今のファイルに書き込みますか？", besides=[editor], margin=0)
    err = os.path.join(desk.root, "qfsave.err")
    with open(err, "wb") as f:
        waiting = ed.wine.start("qfsave.exe", "set", SAVE, "countries", "20", "金銭=4321",
                                stdout=subprocess.DEVNULL, stderr=f)
    told = "はほかのプログラムが書き込み中です。終わるのを待っています（最長 10 秒）。"
    wait_for("qfsave.exe to say that it waits",
             lambda: told in read(err).decode(errors="replace"))
    log("qfsave.exe waits on the editor's lock while the question is up")
    ed.answer(question, "alt+y")
    ed.answer(ed.box(APP_TITLE, "データを書き換えました。", besides=[editor]), "Return")
    editor.wait_active()
    expect(desk.wait_exit(waiting) == 0, f"qfsave.exe set ended with {waiting.returncode}: "
                                         f"{read(err).decode(errors='replace')}")
    both = with_values(ours, (9, IRON, 1, 33), (COUNTRY, IRON, 1, 77), (20, MONEY, 2, 4321))
    expect(read(path) == both, f"the save differs at {differences(both, read(path))}")
    log("the editor's 鉄, the Linux qfsave's 鉄 and qfsave.exe's 金銭 all landed")
    close(ed, process, menu, editor)
