#!/usr/bin/env python3
"""Every manual page rendered as man renders it, with groff's warnings on.

A Japanese page (resources/man/*.1) is rendered as in a Japanese UTF-8 locale (groff -mja,
which breaks lines between Japanese characters), an English one (resources/man/en/*.1) in the
C locale (ASCII) and in a UTF-8 one. Any warning fails, and so does a blank in a Japanese
page's text after 、 or 。, inside （ ） or 「 」, or between two Japanese characters: a line
break in the source between Japanese words turns into such a blank. Blanks that separate
arguments in a synopsis and blanks inside a quoted 「text」 (the program's own words, kept as
they stand) are meant.
Usage: manuals.py MAN_FOLDER
"""
import glob
import os
import re
import subprocess
import sys

MAN = sys.argv[1]
JAPANESE = '\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef\u2160-\u217f'
STRAY = re.compile('(?<=[%s]) +(?=[%s])|(?<=[、。（「]) +| +(?=[、。）」])' % (JAPANESE, JAPANESE))
SYNOPSIS = ('書式', 'SYNOPSIS')
failures = []


def render(page, device, locale, macros):
    env = dict(os.environ, LC_ALL=locale)
    run = subprocess.run(['groff', *macros, '-man', '-T' + device, '-K', 'utf8', '-P-cbou', '-ww',
                          page], env=env, capture_output=True, text=True, encoding='utf-8')
    name = os.path.relpath(page, MAN)
    if run.returncode != 0 or run.stderr:
        failures.append('%s (%s, %s): groff says:\n%s' % (name, device, locale, run.stderr))
    return run.stdout


def stray_blanks(text):
    """The lines of a rendered page that hold a blank a Japanese reader would not write."""
    found, section = [], ''
    for number, line in enumerate(text.splitlines(), 1):
        if line and not line[0].isspace():
            section = line.strip()
            continue
        if section in SYNOPSIS:
            continue
        if STRAY.search(re.sub('「[^」]*」', '「」', line)):
            found.append('%d: %s' % (number, line.strip()))
    return found


japanese = sorted(glob.glob(os.path.join(MAN, '*.1')))
english = sorted(glob.glob(os.path.join(MAN, 'en', '*.1')))
if not japanese or not english:
    failures.append('no manual pages under %s' % MAN)
for page in japanese:
    for line in stray_blanks(render(page, 'utf8', 'C.UTF-8', ['-mja'])):
        failures.append('%s: a stray blank in line %s' % (os.path.relpath(page, MAN), line))
for page in english:
    render(page, 'ascii', 'C', [])
    render(page, 'utf8', 'C.UTF-8', [])

for failure in failures:
    print(failure)
print('%d pages, %d failures' % (len(japanese) + len(english), len(failures)))
sys.exit(1 if failures else 0)
