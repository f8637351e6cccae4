"""The program's windows and its life: a second start, placement kept across starts, scaling
desktops, 終了."""

import os
import re
import subprocess

from program import (APP_TITLE, EDITOR_TITLE, MAIN_TITLE, centred, desktop, expect,
                     expect_centred)
from qfdesktop import Rect, SCREEN_H, SCREEN_W, log, wait_for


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


def stacking(desk):
    """The managed windows, bottom first, as the window manager stacks them."""
    out = desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
    return [str(int(w, 16)) for w in re.findall(r"0x[0-9a-f]+", out)]


GAME_PAPER = "#ffffff"  # the page of xmessage


def case_second_start_to_front(desk, ed, _args):
    """A second start while the first copy's country editor lies behind another program's
    window (the game's, here a window of xmessage over the whole screen): the refusal shows,
    and the editor, the first copy's topmost window, comes to the front with the focus."""
    first, menu = ed.start()
    editor = ed.open_editor(menu, "国データ")
    desk.start(["xmessage", "-title", "the game", "-geometry", f"{SCREEN_W}x{SCREEN_H}+0+0",
                "the game"])
    cover = desk.wait_window("the game")
    # (xmessage answers no ping of the window manager: its focus alone is waited for.)
    wait_for("the game's window to have the focus", lambda: desk.run(
        ["xdotool", "getactivewindow"], check=False).strip() == cover.id)
    expect(stacking(desk).index(cover.id) > stacking(desk).index(editor.id),
           "the game's window does not lie over the editor")
    # On the screen the editor's place shows the game's white page, not the editor's grey.
    expect(editor.screenshot().dominant() == GAME_PAPER, "the editor shows over the game")

    second = desk.start(desk.as_user([os.path.join(ed.bin, "qfedit")]))
    box = ed.box(APP_TITLE, "すでに起動しています")
    ed.answer(box, "Return")
    code = desk.wait_exit(second)
    expect(code == 0, f"the refused start ended with code {code}, not 0")
    editor.wait_active()
    order = stacking(desk)
    expect(order.index(editor.id) > order.index(cover.id),
           f"the editor lies below the game's window: stacking {order}")
    wait_for("the editor to show over the game's page",
             lambda: editor.screenshot().dominant() != GAME_PAPER)
    log("after the refused start the editor stands over the game's window, with the focus")
    editor.click_control(ed.country_layout, "Button6")
    desk.wait_gone(editor)
    expect(ed.quit(first, menu) == 0, "the first copy did not end with code 0")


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


@desktop(screen=SCALING_SCREEN)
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


def start_scaled(desk, ed, scale):
    """The program started with QT_SCALE_FACTOR=scale: its process and its main menu."""
    env = {**desk.env, "QT_SCALE_FACTOR": str(scale)}
    process = desk.start(desk.as_user([os.path.join(ed.bin, "qfedit")]), env=env)
    menu = desk.wait_window(MAIN_TITLE)
    menu.wait_active()
    return process, menu


def quit_scaled(desk, ed, process, menu, scale):
    """"終了" clicked where it shows at this scale, answered Yes: the exit code."""
    c = menu.client()
    x, y = ed.main_layout.centre("Button2")
    desk.click(c.x + x * scale, c.y + y * scale)
    box = desk.wait_window("終了", besides=[menu])
    box.wait_active()
    ed.answer(box, "alt+y")
    return desk.wait_exit(process)


def expect_near(r, expected, what, slack=3):
    expect(all(abs(a - b) <= slack for a, b in zip(r, expected)),
           f"{what} at {tuple(r)}, not within {slack} pixels of {tuple(expected)}")
    log(f"{what} at {tuple(r)}, expected {tuple(expected)}")


@desktop(screen=SCALING_SCREEN)
def case_scale_change_placement(desk, ed, _args):
    """The main menu left a little below the middle at scale 1 (where, read at scale 2 as it
    was stored, it would hang off the bottom right with 次の画面へ and 終了 beyond the edge)
    opens whole at scale 2 at the same point of the screen, 終了 under the pointer; stored there
    at 2, it opens at that point again at 1."""
    screen = desk.screen
    process, menu = ed.start()
    left = move_and_resize(desk, menu, 0, 20, 10, 8)
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")

    process, menu = start_scaled(desk, ed, 2)
    expect_whole(menu, "at scale 2, the main menu stored at scale 1", screen)
    r = menu.outer()
    expect_near((r.x, r.y), (left.x, left.y), "at scale 2, the menu's top left corner")
    expect_near((r.w, r.h), (left.w * 2, left.h * 2), "at scale 2, the menu's size", slack=6)
    expect(quit_scaled(desk, ed, process, menu, 2) == 0, "the program did not end with code 0")

    process, menu = ed.start()
    expect_whole(menu, "at scale 1, the main menu stored at scale 2", screen)
    expect_near(menu.outer(), (r.x, r.y, left.w, left.h),
                "at scale 1, the main menu stored at scale 2")
    expect(ed.quit(process, menu) == 0, "the program did not end with code 0")


# --- 終了 -------------------------------------------------------------------------------------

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
