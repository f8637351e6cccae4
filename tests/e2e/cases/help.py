"""The help viewer and the about box, and the installed program, whose help is checked as the
built one's is."""

import os
import subprocess

from program import (ABOUT_TITLE, EDITOR_TITLE, HELP_TITLE, MAIN_TITLE, dark_pixels, desktop,
                     expect, expect_centred)
from qfdesktop import Failure, Rect, log, wait_for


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


@desktop(screen=(1920, 1080))
def case_help_whole_on_screen(desk, ed, _args):
    """The help viewer opened from the country editor stands whole and centred on the screen, at
    scale 1 and at scale 2, wherever the window manager would put it beside the editor (openbox
    puts it against the left edge here; a window manager may put it partly below the bottom)."""
    for scale in (1, 2):
        env = {**desk.env, "QT_SCALE_FACTOR": str(scale)}
        process = desk.start(desk.as_user([os.path.join(ed.bin, "qfedit")]), env=env)
        menu = desk.wait_window(MAIN_TITLE)
        menu.wait_active()
        # 国データ ticked with the keyboard, Tab to 次の画面へ, pressed.
        desk.key("space")
        desk.key("Tab")
        desk.key("space")
        editor = desk.wait_window(EDITOR_TITLE, besides=[menu])
        editor.wait_active()
        c = editor.client()
        x, y = ed.country_layout.centre("Button4")
        desk.click(c.x + x * scale, c.y + y * scale)
        viewer = desk.wait_window(HELP_TITLE)
        viewer.wait_active()

        def whole():
            r = viewer.outer()
            return r.x >= 0 and r.y >= 0 and r.x + r.w <= 1920 and r.y + r.h <= 1080
        try:
            wait_for(f"the viewer at scale {scale} to stand whole on the screen", whole)
        except Failure:
            raise Failure(f"at scale {scale} the viewer is not whole on the screen: "
                          f"{tuple(viewer.outer())}") from None
        expect_centred(viewer, f"at scale {scale}, beside the editor at "
                       f"{tuple(editor.outer())}, the viewer", (1920, 1080), slack=2)
        process.terminate()
        desk.wait_exit(process)
        desk.wait_gone(viewer)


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
