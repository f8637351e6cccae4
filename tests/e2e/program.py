"""What the cases share: the program's titles and faces, its steps as a person takes them
(Editor), the saves, and the checks of the screen that more than one area makes."""

import os
import subprocess

from qfdesktop import Failure, Layout, Rect, SCREEN_H, SCREEN_W, log, wait_for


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
        self.wine = None  # the Windows programs under Wine (wine.Wine), when they are the ones run

    def command(self, name):
        """The command line that starts the program name ("qfedit") of the build."""
        return self.wine.argv(name + ".exe") if self.wine else [os.path.join(self.bin, name)]

    def start(self, program=None):
        """Starts the program; its process and its main menu once it shows."""
        argv = [program] if program else self.command("qfedit")
        # The menus up before the start: one listed after it may already be the new one.
        others = self.desk.windows(MAIN_TITLE)
        process = self.desk.start(self.desk.as_user(argv))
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


def desktop(**options):
    """A case's own desktop, as Desktop takes it: screen=(w, h), input_method=True (fcitx5
    running), unprivileged=True (the program started as nobody when the tests run as root)."""
    def mark(case):
        case.desktop = options
        return case
    return mark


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


def money_of(save, country):
    base = COUNTRY_TABLE["start"] + COUNTRY_TABLE["stride"] * country
    return int.from_bytes(save[base + 25:base + 27], "little")


# --- what the screen shows --------------------------------------------------------------------

def list_shows(ed, editor, layout, name):
    """Whether the list's text field reads exactly name, nothing of it selected (blank space
    above, below and before it; not after, where the text cursor may stand)."""
    r = layout.rect("ComboBox1")
    margin = 2
    drawn = ed.desk.text_image(name, role="edit", margin=margin, **CONTROL_FONT)
    drawn = drawn.crop(Rect(0, 0, drawn.w - margin, drawn.h))
    return bool(editor.screenshot().crop(Rect(r.x, r.y, r.w - 16, r.h)).find(drawn))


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


def dark_pixels(image):
    """The pixels of the credits' text and shadow: far darker than any of the background."""
    return {(i // 3 % image.w, i // 3 // image.w)
            for i in range(0, len(image.data), 3)
            if image.data[i] + image.data[i + 1] + image.data[i + 2] < 3 * 150}


# --- the grid ---------------------------------------------------------------------------------

GRID_TITLE = "草原覇王記 一覧表"


# The grid's cells: the application's face, 13 pixels, ink on the view's white.
GRID_FONT = dict(family="IPAPGothic", pixels=13, role="edit")


def grid_cell_text(grid, text, area=None):
    """Where a cell's text stands in the grid's client area: a list of (x, y)."""
    return grid.find_text(text, area, **GRID_FONT)
