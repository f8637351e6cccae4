#!/usr/bin/env python3
"""The Windows programs' icon as another reader sees it: cmake/make-ico.py packs the program's
PNGs (16 to 256 pixels) into an .ico, and ImageMagick reads from it each size in turn, with
the very pixels of its PNG (the same signature), in the order given. A PNG that is none, or
larger than an icon holds, is refused and writes no icon.
Usage: windows_icon.py MAKE_ICO ICON_FOLDER SCRATCH
"""
import os
import subprocess
import sys

MAKE_ICO, ICONS, SCRATCH = sys.argv[1:4]
SIZES = [16, 24, 32, 48, 64, 256]
os.makedirs(SCRATCH, exist_ok=True)
failures = []


def frames(image):
    """(width, height, pixel signature) of each image ImageMagick reads from the file."""
    out = subprocess.run(['identify', '-format', '%w %h %#\n', image], capture_output=True,
                         text=True, check=True).stdout
    return [tuple(line.split()) for line in out.splitlines()]


pngs = [os.path.join(ICONS, 'qfedit-%d.png' % size) for size in SIZES]
icon = os.path.join(SCRATCH, 'qfedit.ico')
subprocess.run([sys.executable, MAKE_ICO, icon] + pngs, check=True)
expected = [frames(png)[0] for png in pngs]
got = frames(icon)
if got != expected:
    failures.append('the icon reads as %s, its PNGs as %s' % (got, expected))

not_png = os.path.join(SCRATCH, 'not.png')
with open(not_png, 'wb') as f:
    f.write(b'GIF89a' + bytes(32))
big = os.path.join(SCRATCH, 'big.png')
subprocess.run(['convert', '-size', '257x16', 'xc:red', big], check=True)
for bad in (not_png, big):
    refused = os.path.join(SCRATCH, 'refused.ico')
    if os.path.exists(refused):
        os.remove(refused)
    run = subprocess.run([sys.executable, MAKE_ICO, refused, pngs[0], bad], capture_output=True,
                         text=True)
    if run.returncode == 0 or os.path.exists(refused):
        failures.append('%s was packed (exit %d)' % (os.path.basename(bad), run.returncode))
    elif 'make-ico: ' not in run.stderr:
        failures.append('%s refused without saying why: %r' % (bad, run.stderr))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
