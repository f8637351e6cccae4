"""A private desktop for driving the built editor as a person does.

Desktop starts Xvfb on a free display with its own cookie, openbox on it, and gives every
program started from it a private HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR in a temporary
folder, so that cases run side by side share nothing: no settings, no single-instance lock,
no screen. Every process is marked with an environment variable naming this run; at the end
each marked process (the editor, the help viewer it started detached, openbox, Xvfb) is ended
by its PID. A case that fails leaves a screenshot of the whole screen under the failures
folder.

Windows are found by title (xdotool), controls by the layout's pixel positions relative to
the window's client area (Layout), and texts on the screen by drawing the expected text as
the controls draw it (the e2e_textimage helper) and looking for exactly those pixels.

Python 3 standard library with ctypes' libX11, and xdotool, xwininfo, xprop, xauth, xmodmap and
imagemagick's import; for the input method cases dbus-daemon and fcitx5 with fcitx5-mozc and
fcitx5-frontend-qt6.

Writing a case: the cases run a dozen side by side, on machines with every core busy, and are
never run twice; so every step waits for what it needs to see, never for a fixed time.

- wait_for(what, probe): probe until it gives something true; what names the condition in the
  failure. The budget is WAIT unless the case has a reason for another. Each poll also checks
  that the X server and the window manager still run: one that died fails the case at once,
  with its output.
- desk.wait_window(title, besides=...), desk.wait_new_window_of(process, besides),
  window.wait_active(), desk.wait_gone(window), window.wait_text(text, area): the windows and
  texts a person waits to see. Keys go to the active window: wait_active before typing into a
  window that has just opened. wait_active also waits until the window stands where its program
  puts it (window.wait_placed: the programs move a window once its frame is known), so that a
  click computed from its place lands where it was aimed.
- desk.click / key / type / drag: real input through xdotool. Input is handled in order by the
  program it reaches, so no pause is needed between two inputs to one window; what an input
  caused is then waited for. desk.key_character(c) types a character the keyboard does not
  have (xdotool type remaps a key for one stroke, which a busy program may read too late).
- desk.click_for_popup(x, y, what): the click that opens a popup (a drop-down list), repeated
  up to POPUP_CLICKS times when no popup shows, each repeat logged: a popup that opens on the
  press can close again on a release read late.
- desk.input_method_on(): switches the input method on in the focused field, and waits until
  it is on there.
- A Failure names what was awaited; the case then leaves a screenshot in the failures folder,
  and the window manager's output and state are printed.
"""

import collections
import ctypes
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1280, 1024
UNPRIVILEGED = 65534  # nobody
FIRST_DISPLAY, LAST_DISPLAY = 120, 399
MARKER = "QF_E2E_RUN"
# How long a person would wait for a window, a text or a program before calling it stuck: long
# enough for a machine with every core busy, short enough to fail well inside the case's own
# bound.
WAIT = 30
# How often the click that opens a popup is given when no popup shows.
POPUP_CLICKS = 3

Rect = collections.namedtuple("Rect", "x y w h")


class Failure(Exception):
    """What the person would have seen go wrong; fails the case."""


def log(*parts):
    print(*parts, flush=True)


def _die_with_parent():
    # If the driver itself is killed (CTest's own timeout), the X server and the programs
    # go with it instead of outliving the test.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


# What the case waits for now, for the message of a case that runs out of its own bound; and the
# running desktop's check that its X server and window manager live.
_awaited = []
_health = []


def wait_for(what, probe, timeout=WAIT, interval=0.1):
    """probe() until it gives something true; Failure naming what after timeout seconds."""
    deadline = time.monotonic() + timeout
    _awaited.append(what)
    try:
        while True:
            value = probe()
            if value:
                return value
            for check in _health:
                check()
            if time.monotonic() >= deadline:
                raise Failure(f"waited {timeout:g} s for {what}")
            time.sleep(interval)
    finally:
        _awaited.pop()


# --- the window manager's answer --------------------------------------------------------------

class _WindowManagerLine:
    """The driver's own connection to the desktop's X server, to ask the window manager a
    question it must answer from its event loop: the frame it would give a window
    (_NET_REQUEST_FRAME_EXTENTS, answered by setting _NET_FRAME_EXTENTS on that window). A
    window manager that answers runs; one that set its flags on the root and then stopped, or
    does not handle requests yet, does not. One connection, no program started per question."""

    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_REDIRECT_NOTIFY = (1 << 20) | (1 << 19)

    class _ClientMessage(ctypes.Structure):
        # XClientMessageEvent, padded to the size of an XEvent (24 longs).
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    def __init__(self, display, xauthority):
        x = ctypes.CDLL("libX11.so.6")
        ptr, ulong = ctypes.c_void_p, ctypes.c_ulong
        x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = ptr, [ctypes.c_char_p]
        x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ulong, [ptr]
        x.XInternAtom.restype, x.XInternAtom.argtypes = ulong, [ptr, ctypes.c_char_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ulong
        x.XCreateSimpleWindow.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ulong, ulong]
        x.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ptr]
        x.XGetWindowProperty.argtypes = [ptr, ulong, ulong, ctypes.c_long, ctypes.c_long,
                                         ctypes.c_int, ulong, ctypes.POINTER(ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                                         ctypes.POINTER(ulong), ctypes.POINTER(ptr)]
        x.XDeleteProperty.argtypes = [ptr, ulong, ulong]
        x.XSync.argtypes, x.XFree.argtypes, x.XCloseDisplay.argtypes = [ptr, ctypes.c_int], [ptr], [ptr]
        x.XSelectInput.argtypes = [ptr, ulong, ctypes.c_long]
        x.XPending.argtypes = [ptr]
        x.XNextEvent.argtypes = [ptr, ptr]
        # Xlib reads the cookie's file from the environment; the driver talks to no other X.
        os.environ["XAUTHORITY"] = xauthority
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"the driver cannot open {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.request = x.XInternAtom(self.dpy, b"_NET_REQUEST_FRAME_EXTENTS", 0)
        self.extents = x.XInternAtom(self.dpy, b"_NET_FRAME_EXTENTS", 0)
        self.window = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.protocols = x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping = x.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        self.pings = 0
        # A program answers a ping by sending it back to the root, to whoever watches it.
        x.XSelectInput(self.dpy, self.root, 1 << 17)  # StructureNotifyMask, as Qt sends it

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def hear_wine(self):
        """Wine sends the answer to a ping for SubstructureNotifyMask: that is watched too, and
        what else the root's children do then comes as well and is passed over."""
        self.x.XSelectInput(self.dpy, self.root, (1 << 17) | (1 << 19))

    def forget(self):
        """Clears the last answer, so that the next one is new."""
        self.x.XDeleteProperty(self.dpy, self.window, self.extents)
        self.x.XSync(self.dpy, 0)

    def ask(self):
        event = self._ClientMessage(type=self.CLIENT_MESSAGE, window=self.window,
                                    message_type=self.request, format=32)
        self.x.XSendEvent(self.dpy, self.root, 0, self.SUBSTRUCTURE_REDIRECT_NOTIFY,
                          ctypes.byref(event))
        self.x.XSync(self.dpy, 0)

    def answered(self):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x.XGetWindowProperty(self.dpy, self.window, self.extents, 0, 4, 0, 0,
                                  ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count),
                                  ctypes.byref(after), ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return count.value == 4

    def program_answers(self, window, timeout):
        """Whether the program of window answers a _NET_WM_PING within timeout seconds. It
        answers from its event loop, so by then it has handled every event sent before."""
        self.pings += 1
        stamp = self.pings
        event = self._ClientMessage(type=self.CLIENT_MESSAGE, window=window,
                                    message_type=self.protocols, format=32)
        event.data[:] = [self.ping, stamp, window, 0, 0]
        self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.dpy, 0)
        deadline = time.monotonic() + timeout
        got = self._ClientMessage()
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(got))
                if (got.type == self.CLIENT_MESSAGE and got.message_type == self.protocols
                        and got.data[0] == self.ping and got.data[1] == stamp):
                    return True
            time.sleep(0.02)
        return False

    def answer_time(self, timeout, alive=lambda: True):
        """Seconds until the window manager answers a new question, or None after timeout.
        The question is asked again at each look: one asked before the window manager took
        the screen reached no one."""
        self.forget()
        started = time.monotonic()
        while alive() and time.monotonic() - started < timeout:
            self.ask()
            time.sleep(0.02)
            if self.answered():
                return time.monotonic() - started
        return None


# --- pictures ----------------------------------------------------------------------------------

class Image:
    """An RGB picture, 8 bits a channel, rows top-down."""

    def __init__(self, width, height, data):
        self.w, self.h, self.data = width, height, bytes(data)
        assert len(self.data) == width * height * 3

    @classmethod
    def from_ppm(cls, blob):
        pictures = cls.all_from_ppm(blob)
        if len(pictures) != 1:
            raise Failure("not one 8-bit PPM picture")
        return pictures[0]

    @classmethod
    def all_from_ppm(cls, blob):
        """The PPM pictures written one after the other in blob."""
        pictures = []
        while blob:
            # P6, width, height, maxval 255, one whitespace, then the pixels.
            fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", blob)
            if not fields:
                raise Failure("not an 8-bit PPM picture")
            w, h = int(fields.group(1)), int(fields.group(2))
            end = fields.end() + w * h * 3
            pictures.append(cls(w, h, blob[fields.end():end]))
            blob = blob[end:]
        return pictures

    def row(self, y, x=0, w=None):
        w = self.w - x if w is None else w
        start = (y * self.w + x) * 3
        return self.data[start:start + w * 3]

    def crop(self, r):
        r = Rect(max(r.x, 0), max(r.y, 0), r.w, r.h)
        w = min(r.w, self.w - r.x)
        h = min(r.h, self.h - r.y)
        return Image(w, h, b"".join(self.row(y, r.x, w) for y in range(r.y, r.y + h)))

    def dominant(self):
        """The colour most pixels have: the background of a control's inside."""
        counts = collections.Counter(self.data[i:i + 3] for i in range(0, len(self.data), 3))
        return "#" + counts.most_common(1)[0][0].hex()

    def find(self, template):
        """Every (x, y) where template's pixels stand exactly in this picture."""
        if template.w > self.w or template.h > self.h:
            return []
        # The template's busiest row is searched for with bytes.find; the whole template is
        # then compared only where that row matched.
        key = max(range(template.h), key=lambda y: len(set(template.row(y)[i:i + 3]
                                                           for i in range(0, template.w * 3, 3))))
        key_row = template.row(key)
        hits = []
        for y in range(key, self.h - template.h + key + 1):
            line = self.row(y)
            i = line.find(key_row)
            while i >= 0:
                x = i // 3
                if i % 3 == 0 and x + template.w <= self.w and all(
                        self.row(y - key + r, x, template.w) == template.row(r)
                        for r in range(template.h)):
                    hits.append((x, y - key))
                i = line.find(key_row, i + 1)
        return hits

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.w, self.h) + self.data)


# --- the layouts -------------------------------------------------------------------------------

class Layout:
    """Control rectangles of one layout file, relative to its window's client area.

    A control's Left and Top are relative to its parent's client area; the layer places the
    children of panels, group boxes and tab controls at exactly those offsets, so a control's
    place in the window is the sum along its parents.
    """

    def __init__(self, path):
        self.rects = {}
        stack = []  # [name, x, y, w, h] of the open objects, outermost first
        in_collection = 0
        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("//")[0].strip()
                if in_collection:
                    if line.endswith("end>"):
                        in_collection -= 1
                    continue
                m = re.match(r"object (\w+): \w+$", line)
                if m:
                    stack.append([m.group(1), 0, 0, 0, 0])
                    continue
                if line == "end":
                    name, x, y, w, h = stack.pop()
                    if stack:  # the form itself is no control
                        ox = sum(s[1] for s in stack[1:])
                        oy = sum(s[2] for s in stack[1:])
                        self.rects[name] = Rect(ox + x, oy + y, w, h)
                    continue
                if line.endswith("= <"):
                    in_collection += 1
                    continue
                m = re.match(r"(Left|Top|Width|Height) = (-?\d+)$", line)
                if m and stack:
                    stack[-1]["_LTWH".index(m.group(1)[0])] = int(m.group(2))

    def rect(self, name):
        if name not in self.rects:
            raise Failure(f"the layout has no control {name}")
        return self.rects[name]

    def centre(self, name):
        r = self.rect(name)
        return r.x + r.w // 2, r.y + r.h // 2


# --- windows -----------------------------------------------------------------------------------

class Window:
    def __init__(self, desk, wid):
        self.desk, self.id = desk, wid

    def __repr__(self):
        return f"<window {self.id} {self.name()!r}>"

    def name(self):
        return self.desk.run(["xdotool", "getwindowname", self.id], check=False).strip()

    def visible(self):
        out = self.desk.run(["xwininfo", "-id", self.id], check=False)
        return "IsViewable" in out

    def client(self):
        """The client area in screen coordinates."""
        out = self.desk.run(["xwininfo", "-id", self.id])
        value = {k: int(v) for k, v in re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):"
                                                  r"\s+(-?\d+)", out, re.M)}
        return Rect(value["Absolute upper-left X"], value["Absolute upper-left Y"],
                    value["Width"], value["Height"])

    def frame_extents(self):
        """left, right, top, bottom of the window manager's frame."""
        out = self.desk.run(["xprop", "-id", self.id, "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def outer(self):
        """The frame's rectangle on the screen: the window's place as a person sees it."""
        c = self.client()
        left, right, top, bottom = self.frame_extents()
        return Rect(c.x - left, c.y - top, c.w + left + right, c.h + top + bottom)

    def click(self, x, y, button=1):
        """A click at (x, y) of the client area."""
        c = self.client()
        self.desk.click(c.x + x, c.y + y, button)

    def click_control(self, layout, name):
        self.click(*layout.centre(name))

    def screenshot(self):
        return self.desk.screenshot().crop(self.client())

    def find_text(self, text, area=None, **font):
        """Where text stands in the client area (or in area of it), as (x, y) of the client.

        The text is drawn on the area's own background colour, the one most of it has. A text
        that a box wrapped (a message that names a path breaks wherever the path's length puts
        the break) is found too: its start at the end of one line and its rest at the start of
        the next, left of it and one line lower; then the start's place is given.
        """
        shot = self.screenshot()
        if area is not None:
            shot = shot.crop(area)
        paper = shot.dominant()
        drawn = self.desk.text_image(text, paper=paper, **font)
        if drawn is None:  # the area is all ink's colour: not painted yet
            return []
        hits = shot.find(drawn)
        if not hits:
            hits = self._find_wrapped(shot, text, paper, font)
        dx, dy = (area.x, area.y) if area is not None else (0, 0)
        return [(x + dx, y + dy) for x, y in hits]

    def _find_wrapped(self, shot, text, paper, font):
        # Inside a line Qt places glyphs at fractions of a pixel, so a text that does not start
        # its line is drawn glyph by glyph at each quarter of a pixel, each glyph in its line's
        # box, and followed as a chain: the next glyph on the same line a little right of the
        # last, or at the start of the line below (blanks, which a wrap drops, are skipped).
        font = {k: v for k, v in font.items() if k != "margin"}
        glyphs = self.desk.glyph_images(text, paper=paper, **font)
        if glyphs is None:
            return []
        found = []
        for shifts in glyphs:
            hits = {(x, y, img.w, img.h) for img in shifts for x, y in shot.find(img)}
            if not hits:
                return []
            found.append(hits)
        chains = {hit: hit[:2] for hit in found[0]}
        for hits in found[1:]:
            following = {}
            for (x, y, w, h), start in chains.items():
                for nx, ny, nw, nh in hits:
                    same_line = ny == y and 0 <= nx - (x + w) <= h
                    next_line = nx < x and h - 1 <= ny - y <= h + 3
                    if same_line or next_line:
                        following.setdefault((nx, ny, nw, nh), start)
            chains = following
            if not chains:
                return []
        return sorted(set(chains.values()))

    def wait_text(self, text, area=None, timeout=WAIT, **font):
        return wait_for(f"{text!r} in {self!r}",
                        lambda: self.find_text(text, area, **font), timeout)

    def activate(self):
        self.desk.run(["xdotool", "windowactivate", "--sync", self.id], check=False)

    def wait_active(self, timeout=WAIT):
        """Until the window has the focus and stands where its program puts it."""
        wait_for(f"{self!r} to have the focus",
                 lambda: self.desk.run(["xdotool", "getactivewindow"], check=False).strip()
                 == self.id, timeout)
        self.wait_placed()

    def wait_placed(self):
        """Until the window stands still: framed, and unmoved over a round in which its program
        and then the window manager handled everything sent before. The programs show a window
        where they guess, and move it once the window manager's frame is known; a click
        computed before that move would land beside its target."""
        def placed():
            before = self.client(), self.frame_extents()
            if before[1] == (0, 0, 0, 0):
                return False
            line = self.desk.wm_line
            if not line.program_answers(int(self.id), WAIT) or line.answer_time(WAIT) is None:
                raise Failure(f"{self!r}: its program or the window manager stopped answering")
            return (self.client(), self.frame_extents()) == before
        wait_for(f"{self!r} to stand still where its program puts it", placed)


# --- the desktop -------------------------------------------------------------------------------

class Desktop:
    def __init__(self, name, failures, textimage, timeout=90, screen=(SCREEN_W, SCREEN_H),
                 input_method=False, unprivileged=False):
        self.name = name
        self.screen = screen
        self.failures = failures
        self.textimage = [textimage]  # the command that draws a text, its arguments follow
        self.timeout = timeout
        self.input_method = input_method
        self.unprivileged = unprivileged
        self.started = []  # Popen objects, in order
        self.services = []  # (name, Popen, output file): what must run as long as the desktop
        self.wm_line = None
        self._at_end = []
        # The least time between two presses of Return, where a program takes a quicker one for
        # the repeat of a key held down (wine.Wine says why).
        self.return_gap = 0
        self._last_return = 0
        self._texts = {}
        self._mapped = set()

    # -- start and end

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix=f"qfe2e-{self.name}-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        self.runtime = os.path.join(self.root, "runtime")
        self.files = os.path.join(self.root, "files")
        for d in (self.home, self.config, self.runtime, self.files):
            os.makedirs(d, mode=0o700)
        # Mozc refuses to run as root: with an input method the programs run as nobody, as
        # they do for a case about permissions (root passes every check).
        self.user = UNPRIVILEGED if (self.input_method or self.unprivileged) and os.geteuid() == 0 else None
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "DISPLAY", "XAUTHORITY", "WAYLAND"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                   XAUTHORITY=os.path.join(self.root, "Xauthority"), LANG="C.UTF-8",
                   LC_ALL="C.UTF-8", QT_QPA_PLATFORM="xcb")
        env[MARKER] = self.root
        self.env = env
        # The case's own bound: a stuck window ends in a Failure with a screenshot, before
        # CTest's timeout would kill the driver without one.
        signal.signal(signal.SIGALRM, self._timed_out)
        signal.signal(signal.SIGTERM, self._terminated)
        signal.alarm(self.timeout)
        try:
            self._start_x()
            self._start_window_manager()
            if self.input_method:
                self._start_input_method()
            elif self.user is not None:
                self.hand_over(self.root)
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        _health.append(self.check_services)
        return self

    def __exit__(self, kind, error, tb):
        signal.alarm(0)
        if self.check_services in _health:
            _health.remove(self.check_services)
        try:
            if kind is not None:
                self._keep_failure(error)
        finally:
            if self.wm_line is not None:
                self.wm_line.close()
            for end in reversed(self._at_end):
                end()
            self._end_processes()
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _timed_out(self, *_):
        awaited = f", waiting for {_awaited[-1]}" if _awaited else ""
        raise Failure(f"the case took longer than {self.timeout} s{awaited}")

    def at_end(self, end):
        """end() runs when the desktop closes, before its processes are ended."""
        self._at_end.append(end)

    def start_service(self, name, argv):
        """A program the desktop needs as long as it lives, its output kept in a file."""
        path = os.path.join(self.root, f"{name}.log")
        with open(path, "wb") as output:
            process = self.start(argv, stdout=output, stderr=subprocess.STDOUT)
        self.services.append((name, process, path))
        return process

    @staticmethod
    def _output(path, lines=40):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
        except OSError:
            return "(no output file)"
        return "\n".join("    " + line for line in tail) if tail else "    (no output)"

    def check_services(self):
        """Failure when the X server, the window manager or the input method has ended."""
        for name, process, path in self.services:
            if process.poll() is not None:
                raise Failure(f"{name} (pid {process.pid}) ended with code {process.returncode}; "
                              f"its output:\n{self._output(path)}")

    def _terminated(self, *_):
        raise Failure("the driver was told to end")

    def _start_x(self):
        cookie = secrets.token_hex(16)
        for n in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
            if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
                continue
            display = f":{n}"
            subprocess.run(["xauth", "-q", "-f", self.env["XAUTHORITY"], "add", display,
                            "MIT-MAGIC-COOKIE-1", cookie], check=True, env=self.env,
                           stderr=subprocess.DEVNULL)
            # -noreset: by default the server resets when its last client leaves, and a client
            # that connects during the reset is dropped. The probe below is such a last client,
            # and openbox, started right after it, was seen dropped so (one start in a hundred
            # with every core busy; it says "Failed to open the display" and ends).
            server = self.start_service("Xvfb", [
                "Xvfb", display, "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
                "-nolisten", "tcp", "-noreset", "-auth", self.env["XAUTHORITY"]])
            self.env["DISPLAY"] = display
            # Another run may take the same number between the check and the start: that
            # server then ends at once, and the next number is tried.
            deadline = time.monotonic() + WAIT
            while server.poll() is None and time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    self.display = display
                    log(f"[{self.name}] Xvfb on {display}")
                    return
                time.sleep(0.05)
            if server.poll() is None:
                raise Failure(f"Xvfb on {display} runs but accepts no connection")
            self.started.remove(server)
            self.services.pop()
        raise Failure("no free X display number")

    def _start_window_manager(self):
        openbox = self.start_service("openbox", ["openbox", "--sm-disable"])
        self.wm_line = _WindowManagerLine(self.display, self.env["XAUTHORITY"])
        took = self.wm_line.answer_time(WAIT, alive=lambda: openbox.poll() is None)
        self.check_services()
        if took is None:
            raise Failure(f"openbox (pid {openbox.pid}) runs but answered no request in {WAIT} s")
        log(f"[{self.name}] openbox answers ({took:.2f} s)")

    def window_manager_state(self):
        """What a failure report says of openbox: ended, hung, or answering; and its output."""
        for name, process, path in self.services:
            if name != "openbox":
                continue
            server_runs = all(p.poll() is None for n, p, _ in self.services if n == "Xvfb")
            if process.poll() is not None:
                state = f"ended with code {process.returncode}"
            elif not server_runs:
                state = "runs, but the X server has ended"  # Xlib would end the driver
            else:
                took = self.wm_line.answer_time(5) if self.wm_line else None
                state = ("runs and answers requests" if took is not None
                         else "runs but answered no request in 5 s: hung")
            return f"openbox (pid {process.pid}) {state}; its output:\n{self._output(path)}"
        return "openbox was not started"

    def _start_input_method(self):
        """A session bus, and fcitx5 on it with Japanese (mozc) as the input method a person
        switches on (fcitx5-remote -o), as on a Japanese desktop."""
        profile = os.path.join(self.config, "fcitx5", "profile")
        os.makedirs(os.path.dirname(profile))
        with open(profile, "w") as f:
            f.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=mozc\n\n"
                    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                    "[Groups/0/Items/1]\nName=mozc\nLayout=\n\n"
                    "[GroupOrder]\n0=Default\n")
        # fcitx5 names the input method in a small window of its own by the focused field when
        # it is switched or a field takes the focus; a click aimed at a control under it lands
        # on that window. A person clicks around it; the driver cannot see it, so it is off.
        with open(os.path.join(self.config, "fcitx5", "config"), "w") as f:
            f.write("[Behavior]\nShowInputMethodInformation=False\n"
                    "showInputMethodInformationWhenFocusIn=False\n")
        self.hand_over(self.root)
        bus = subprocess.run(self.as_user(["dbus-daemon", "--session", "--fork", "--print-address"]),
                             env=self.env, capture_output=True, text=True, check=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.strip()
        # Qt's frontend talks to fcitx5 on the session bus. The ibus frontend would look for an
        # ibus daemon to replace and kill it by the pid its address file names; one fcitx5 was
        # seen killed (SIGKILL) with a dozen desktops side by side, so it and the other
        # frontends no program here uses are not loaded.
        self.start_service("fcitx5", self.as_user(
            ["fcitx5", "--replace", "--disable=ibusfrontend,fcitx4frontend,xim,wayland,waylandim"]))
        self.env.update(QT_IM_MODULE="fcitx", XMODIFIERS="@im=fcitx")
        wait_for("fcitx5 to answer on the session bus",
                 lambda: self.input_method_state() in ("0", "1", "2"))
        log(f"[{self.name}] fcitx5 with mozc on the session bus"
            + (f", as uid {self.user}" if self.user else ""))

    def input_method_state(self):
        """fcitx5's state of the focused field: 0 none, 1 off, 2 on."""
        return self.run(self.as_user(["fcitx5-remote"]), check=False).strip()

    def input_method_on(self):
        """Switches the input method on in the focused field, as the hotkey does, and waits
        until it is on there. fcitx5 makes a field's input context a moment after the field
        takes the focus, later on a busy machine; a switch before that reaches nothing, so it
        is given again until fcitx5 says the field's input method is on."""
        def on():
            self.run(self.as_user(["fcitx5-remote", "-o"]), check=False)
            return self.input_method_state() == "2"
        wait_for("the input method to be on in the focused field", on, interval=0.3)

    def input_method_switched(self):
        """The hotkey pressed once in a field where the input method may not go on."""
        self.run(self.as_user(["fcitx5-remote", "-o"]))

    def as_user(self, argv):
        """argv run as the desktop's user: the unprivileged one, if it has one."""
        if self.user is None:
            return list(argv)
        return ["setpriv", f"--reuid={self.user}", f"--regid={self.user}", "--clear-groups",
                *argv]

    def hand_over(self, path):
        """Gives path (a folder with all below it) to the desktop's user."""
        if self.user is None:
            return
        os.chown(path, self.user, self.user)
        for folder, dirs, names in os.walk(path):
            for name in dirs + names:
                os.chown(os.path.join(folder, name), self.user, self.user, follow_symlinks=False)

    def _keep_failure(self, error):
        if getattr(self, "display", None):
            os.makedirs(self.failures, exist_ok=True)
            path = os.path.join(self.failures, f"{self.name}.png")
            try:
                subprocess.run(["import", "-window", "root", path], env=self.env, timeout=30,
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                log(f"[{self.name}] FAILED: {error}; the screen is in {path}")
            except (subprocess.SubprocessError, OSError) as e:
                log(f"[{self.name}] FAILED: {error}; no screenshot ({e})")
        else:
            log(f"[{self.name}] FAILED before the X server ran: {error}")
        log(f"[{self.name}] {self.window_manager_state()}")

    def marked_pids(self):
        """Every process that carries this run's marker: started here, or by what was."""
        mark = f"\0{MARKER}={self.root}\0".encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark in b"\0" + f.read():
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def _end_processes(self):
        ours = {p.pid: p for p in self.started}
        # What the programs started on their own first, then ours, newest first: the X
        # server goes last so that its clients never see it vanish.
        others = [pid for pid in self.marked_pids() if pid not in ours]
        order = others + [p.pid for p in reversed(self.started)]
        for pid in order:
            self._end(pid, ours.get(pid))

    @staticmethod
    def _end(pid, popen):
        def gone():
            if popen is not None:
                return popen.poll() is not None
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().split(") ")[-1][0] == "Z"
            except OSError:
                return True
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if gone():
                return
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                return
            deadline = time.monotonic() + 3
            while not gone() and time.monotonic() < deadline:
                time.sleep(0.05)

    # -- programs

    def start(self, argv, **kw):
        """argv started on the desktop, in its files folder unless cwd is given."""
        kw.setdefault("env", self.env)
        kw.setdefault("cwd", self.files)
        p = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kw)
        self.started.append(p)
        return p

    def run(self, argv, check=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            self.check_services()  # a window gone with the window manager: say that
            raise Failure(f"{' '.join(argv)}: {r.stderr.strip()}")
        return r.stdout

    def wait_exit(self, process, timeout=WAIT):
        """The exit code of a process started here, once it has ended by itself."""
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{process.args[0]} (pid {process.pid}) still runs after "
                          f"{timeout:g} s") from None

    # -- windows

    def windows(self, title):
        """The visible windows whose title is exactly title."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name",
                        "^" + re.escape(title) + "$"], check=False)
        return [Window(self, wid) for wid in out.split()]

    def wait_window(self, title, timeout=WAIT, besides=()):
        """The one visible window titled title that is none of besides, once it is up."""
        known = {w.id for w in besides}

        def probe():
            new = [w for w in self.windows(title) if w.id not in known]
            return new[0] if len(new) == 1 else None
        return wait_for(f"a window titled {title!r}", probe, timeout)

    def windows_of(self, process):
        """The visible windows of a process, by the _NET_WM_PID that Qt sets on each."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                       check=False)
        return [Window(self, wid) for wid in out.split()]

    def new_window_of(self, process, besides):
        """The one window of process that shows beside the windows in besides, or None."""
        known = {w.id for w in besides}
        new = [w for w in self.windows_of(process) if w.id not in known]
        return new[0] if len(new) == 1 else None

    def wait_new_window_of(self, process, besides, timeout=WAIT):
        return wait_for(f"a new window of pid {process.pid}",
                        lambda: self.new_window_of(process, besides), timeout)

    def wait_gone(self, window, timeout=WAIT):
        wait_for(f"{window!r} to close", lambda: not window.visible(), timeout)

    # -- the person's hands

    def click(self, x, y, button=1):
        # No --sync: it waits seconds when the pointer is already there.
        self.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.05", "click", str(button)])

    def point(self, x, y):
        """Moves the pointer without a click."""
        self.run(["xdotool", "mousemove", str(x), str(y)])

    def drag(self, x0, y0, x1, y1, button=1):
        self.run(["xdotool", "mousemove", str(x0), str(y0), "sleep", "0.05",
                  "mousedown", str(button)])
        steps = 10
        for i in range(1, steps + 1):
            self.run(["xdotool", "mousemove", str(x0 + (x1 - x0) * i // steps),
                      str(y0 + (y1 - y0) * i // steps)])
            time.sleep(0.02)
        self.run(["xdotool", "mouseup", str(button)])

    def key(self, *keys):
        if "Return" in keys and self.return_gap:
            wait_for(f"{self.return_gap:g} s since the last Return",
                     lambda: time.monotonic() - self._last_return >= self.return_gap)
        self.run(["xdotool", "key", "--delay", "60", *keys])
        if "Return" in keys:
            self._last_return = time.monotonic()

    def type(self, text, delay=30):
        """Types text that the keyboard has keys for (see key_character for others)."""
        self.run(["xdotool", "type", "--delay", str(delay), text])

    def key_character(self, character):
        """Maps a key without symbols to character, as a keyboard of its script has it, and
        presses it. xdotool type maps such a key for one stroke and puts it back; a program
        reads the keyboard's map when it handles the change, and a busy one then reads the map
        already put back. A key mapped for the rest of the case reads the same whenever."""
        keysym = f"U{ord(character):04X}"
        if keysym not in self._mapped:
            table = self.run(["xmodmap", "-pke"])
            free = re.search(r"^keycode\s+(\d+) =\s*$", table, re.M)
            if not free:
                raise Failure("no key without symbols on the X server")
            self.run(["xmodmap", "-e", f"keycode {free.group(1)} = {keysym}"])
            self._mapped.add(keysym)
        self.key(keysym)

    def click_for_popup(self, x, y, popup, what):
        """The click at (x, y) of the screen that opens a popup; popup() gives it once it
        shows. A drop-down opens on the press and closes on a release it reads after its
        own short grace, as it does for a person's slow click; a busy program reads the
        release of a quick click that late. So the click is given again when no popup shows,
        up to POPUP_CLICKS times, each time said in the log."""
        for attempt in range(1, POPUP_CLICKS + 1):
            if attempt > 1:
                log(f"[{self.name}] no {what} after click {attempt - 1}: clicking again")
            self.click(x, y)
            try:
                return wait_for(what, popup, WAIT / POPUP_CLICKS)
            except Failure:
                if attempt == POPUP_CLICKS:
                    raise Failure(f"no {what} after {POPUP_CLICKS} clicks, "
                                  f"{WAIT / POPUP_CLICKS:g} s each") from None

    # -- what the person sees

    def screenshot(self):
        path = os.path.join(self.root, "screen.ppm")
        self.run(["import", "-window", "root", "-depth", "8", path])
        with open(path, "rb") as f:
            return Image.from_ppm(f.read())

    def save_screenshot(self, path, rect=None):
        shot = self.screenshot()
        if rect is not None:
            shot = shot.crop(rect)
        tmp = os.path.join(self.root, "save.ppm")
        shot.save_ppm(tmp)
        subprocess.run(["convert", tmp, path], check=True)

    def text_image(self, text, family=None, pixels=None, points=None, bold=False,
                   role="label", margin=2, paper=None):
        """text as a control draws it: the default face unless a family and size are given,
        on the control's background or on paper (#rrggbb); None when the text draws no pixel
        there (paper the colour of the ink)."""
        pictures = self._draw([text], family, pixels, points, bold, role, margin, paper)
        return pictures and pictures[0]

    def glyph_images(self, text, family=None, pixels=None, points=None, bold=False,
                     role="label", paper=None):
        """For each glyph of text but blanks, its pictures at 0, 1/4, 1/2 and 3/4 of a pixel
        right of a whole one, each as tall as its line's box; None as text_image."""
        pictures = self._draw(["--glyphs", text], family, pixels, points, bold, role, 0, paper)
        return pictures and [pictures[i:i + 4] for i in range(0, len(pictures), 4)]

    def _draw(self, what, family, pixels, points, bold, role, margin, paper):
        key = (tuple(what), family, pixels, points, bold, role, margin, paper)
        if key not in self._texts:
            argv = [*self.textimage, "--role", role, "--margin", str(margin), *what]
            if paper:
                argv += ["--paper", paper]
            if family:
                argv += ["--family", family]
                argv += ["--pixels", str(pixels)] if pixels else ["--points", str(points)]
            if bold:
                argv.append("--bold")
            r = subprocess.run(argv, env=self.env, capture_output=True, timeout=WAIT)
            if r.returncode == 3:
                return None
            if r.returncode != 0:
                raise Failure(f"e2e_textimage: {r.stderr.decode(errors='replace').strip()}")
            self._texts[key] = Image.all_from_ppm(r.stdout)
        return self._texts[key]
