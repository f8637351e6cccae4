#!/usr/bin/env python3
"""Writes a copy of a TrueType font under other family names, as a stand-in for a face this
machine lacks (Windows' "MS PGothic", "ＭＳ Ｐゴシック"): the same glyphs, a new 'name' table
of the English and the Japanese family name, appended and pointed at. Nothing else changes.

    standin_font.py IN.ttf OUT.ttf ENGLISH-FAMILY JAPANESE-FAMILY
"""
import struct
import sys

source, out, english, japanese = sys.argv[1:5]
with open(source, 'rb') as f:
    font = bytearray(f.read())

# The name table, format 0: records of Windows' Unicode strings (platform 3, encoding 1), sorted
# by language and name: family (1), subfamily (2), unique (3), full (4), PostScript name (6).
names = []
for language, family in ((0x409, english), (0x411, japanese)):
    names += [(language, 1, family), (language, 2, 'Regular'), (language, 4, family)]
names += [(0x409, 3, english), (0x409, 6, english.replace(' ', '') + '-StandIn')]
names.sort()
records, strings = b'', b''
for language, name_id, text in names:
    data = text.encode('utf-16-be')
    records += struct.pack('>HHHHHH', 3, 1, language, name_id, len(data), len(strings))
    strings += data
table = struct.pack('>HHH', 0, len(names), 6 + len(records)) + records + strings

num_tables = struct.unpack('>H', font[4:6])[0]
for i in range(num_tables):
    entry = 12 + 16 * i
    if font[entry:entry + 4] == b'name':
        break
else:
    sys.exit('standin_font: %s has no name table' % source)
font += bytes(-len(font) % 4)
padded = table + bytes(-len(table) % 4)
checksum = sum(struct.unpack('>%dI' % (len(padded) // 4), padded)) & 0xFFFFFFFF
struct.pack_into('>III', font, entry + 4, checksum, len(font), len(table))
font += padded
with open(out, 'wb') as f:
    f.write(font)
