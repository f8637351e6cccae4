"""The Windows programs on a desktop, under Wine, as a player of the game runs them.

The Wine prefix is the test's own (WINEPREFIX, made by its CTest fixture with wineboot). The
programs' folder, as it is deployed, is copied into the prefix's C:\\Program Files\\qfedit,
with the Windows e2e_textimage beside them, so that the text search draws with the programs' own
Qt, style and fonts under the same Wine: Wine draws text with its own font engine, and only a
picture drawn there matches the screen. The saves lie below C:\\ as a player's do.

At the end of the desktop the prefix's wineserver is ended with `wineserver -k` and waited for,
which ends every Wine process of the prefix (the programs, explorer.exe, services.exe and the
others Wine started), before the desktop's sweep of what it started.
"""

import os
import shutil
import subprocess

from qfdesktop import WAIT, Failure, log

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
INSTALLED = r"C:\Program Files\qfedit"


class Wine:
    def __init__(self, desk, programs, textimage):
        self.desk = desk
        self.prefix = os.environ.get("WINEPREFIX", "")
        if not os.path.isdir(os.path.join(self.prefix, "drive_c", "windows")):
            raise Failure(f"WINEPREFIX={self.prefix!r} is no Wine prefix (its fixture makes it)")
        # The case installs into the prefix and ends its wineserver: only a prefix of the test
        # homes, beside the case's own home, never one a person plays in.
        homes = os.path.dirname(os.path.abspath(os.environ.get("HOME", "/")))
        if os.path.basename(homes) != "test-homes" or \
                not os.path.abspath(self.prefix).startswith(homes + os.sep):
            raise Failure(f"WINEPREFIX={self.prefix} lies outside the test homes {homes}")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        folder = self.unix_path(INSTALLED)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(programs, folder)
        shutil.copy(textimage, folder)
        desk.textimage = self.argv("e2e_textimage.exe")
        # Wine can lose the release of a key that closed a window (the open dialog's Return),
        # and then marks the next press of it a repeat; the programs take such a press for a
        # repeat only within a second of the key's last press (vcl/keyrepeat_win32.cpp), as a
        # held key repeats. A person's Return a moment after the last would be dropped too.
        desk.return_gap = 1.0
        desk.wm_line.hear_wine()
        desk.at_end(self.end)
        log(f"[{desk.name}] the programs of {programs} in {INSTALLED} of {self.prefix}")

    def argv(self, program, *args):
        """The command line that runs program under Wine: a file of the installed folder, or
        the Unix path of another."""
        return [WINE64, program if os.path.isabs(program) else INSTALLED + "\\" + program, *args]

    def windows_path(self, path):
        """A Unix path as the programs name it: below C:\\ inside drive_c, else on Z:."""
        path = os.path.abspath(path)
        inside = os.path.relpath(path, self.drive_c)
        if inside == ".":
            return "C:\\"
        if not inside.startswith(".."):
            return "C:\\" + inside.replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def unix_path(self, path):
        """A path below C:\\ as the Unix file it is."""
        if not path[:3].upper() == "C:\\":
            raise Failure(f"{path} is not below C:\\")
        return os.path.join(self.drive_c, *path[3:].split("\\"))

    def local_app_data(self):
        """%LOCALAPPDATA% of the prefix's user (Wine names the user after the Unix one)."""
        users = os.path.join(self.drive_c, "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        if len(names) != 1:
            raise Failure(f"the prefix has the users {names}, not one")
        return os.path.join(users, names[0], "AppData", "Local")

    def start(self, program, *args, **kw):
        """A program of the installed folder started on the desktop."""
        return self.desk.start(self.argv(program, *args), **kw)

    def run(self, program, *args):
        """A console program of the installed folder run to its end: (exit code, out, err)."""
        try:
            r = subprocess.run(self.argv(program, *args), env=self.desk.env, capture_output=True,
                               timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"{program} {' '.join(args)} still ran after {WAIT} s") from None
        return (r.returncode, r.stdout.decode(errors="replace").replace("\r\n", "\n"),
                r.stderr.decode(errors="replace").replace("\r\n", "\n"))

    def end(self):
        """Ends every Wine process of the prefix and waits until they are gone."""
        env = self.desk.env
        # -k exits with 1 when no server of the prefix runs any more: nothing is left either way.
        subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL, timeout=30)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=30)
