#!/usr/bin/env python3
"""A dump goes out to a spreadsheet-like writer and comes back through import.

Python's csv module writes CRLF and quotes as spreadsheets do; each case edits one or two cells
and then checks the save byte for byte at the offsets of the save layout, which are written out
here on their own, so that a wrong offset in the program cannot hide behind itself.
Usage: roundtrip.py QFSAVE QFGEN
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

QFSAVE, QFGEN = sys.argv[1], sys.argv[2]
GENERALS, GENERAL_SIZE = 4318, 55
COUNTRIES, COUNTRY_SIZE = 124415, 9298
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def qfsave(*args):
    return subprocess.run([QFSAVE, *args], capture_output=True)


def differing(a, b):
    return {i: b[i] for i in range(len(a)) if a[i] != b[i]}


def read_rows(data, encoding):
    return list(csv.reader(io.StringIO(data.decode(encoding), newline="")))


def write_rows(path, rows, encoding):
    with open(path, "w", newline="", encoding=encoding) as f:
        csv.writer(f).writerows(rows)


def set_cell(rows, index, column, value):
    header = rows[0]
    rows[index + 1][header.index(column)] = str(value)


with tempfile.TemporaryDirectory() as folder:
    save = os.path.join(folder, "User1.qf")
    backup = os.path.join(folder, "User1.BAK")
    subprocess.run([QFGEN, save], check=True)
    # Names that a CSV must quote: a comma and a quote, a line break.
    image = bytearray(open(save, "rb").read())
    image[COUNTRIES:COUNTRIES + 8] = b'A,"B\0\0\0\0'
    image[COUNTRIES + 6 * COUNTRY_SIZE:COUNTRIES + 6 * COUNTRY_SIZE + 8] = b"X\nY\0\0\0\0\0"
    open(save, "wb").write(image)

    def round_trip(name, dump_args, edit, import_args, expected, err=b""):
        before = open(save, "rb").read()
        dumped = qfsave("dump", save, *dump_args)
        check(dumped.returncode == 0, name + ": dump " + dumped.stderr.decode())
        path = edit(dumped.stdout)
        run = qfsave("import", save, path, *import_args)
        check(run.returncode == 0, name + ": import exit %d %s" % (run.returncode, run.stderr.decode()))
        check(run.stderr == err, name + ": stderr " + run.stderr.decode())
        after = open(save, "rb").read()
        check(differing(before, after) == expected, name + ": changed bytes %r" % differing(before, after))
        check(open(backup, "rb").read() == before, name + ": the backup holds the save as it was")

    def generals_csv(data):
        rows = read_rows(data, "utf-8")
        set_cell(rows, 2, "Loyalty", 77)
        path = os.path.join(folder, "generals.csv")
        write_rows(path, rows, "utf-8")
        check(b"\r\n" in open(path, "rb").read(), "the csv module writes CRLF")
        return path

    round_trip("generals CSV", ["--table", "generals", "--format", "csv"], generals_csv, [],
               {GENERALS + 2 * GENERAL_SIZE + 39: 77})

    # A spreadsheet on Japanese Windows: the mark out and back, a name with a line break.
    def countries_bom(data):
        check(data.startswith(b"\xef\xbb\xbf"), "dump --bom starts with the mark")
        rows = read_rows(data, "utf-8-sig")
        check(rows[7][1] == "X\nY" and rows[1][1] == 'A,"B', "quoted names read back whole")
        set_cell(rows, 6, "Money", 50000)
        path = os.path.join(folder, "countries.csv")
        write_rows(path, rows, "utf-8-sig")
        return path

    money6 = COUNTRIES + 6 * COUNTRY_SIZE + 25
    round_trip("countries CSV with the mark", ["--format", "csv", "--bom"], countries_bom, [],
               {money6: 0x50, money6 + 1: 0xC3})

    # What such a spreadsheet saves as "CSV": CP932, said on stderr.
    def countries_cp932(data):
        rows = read_rows(data, "utf-8")
        set_cell(rows, 0, "Iron", 0)
        path = os.path.join(folder, "countries-sjis.csv")
        write_rows(path, rows, "cp932")
        return path

    round_trip("countries CSV in CP932", ["--format", "csv"], countries_cp932, [],
               {COUNTRIES + 63: 0},
               ("qfsave: %s は UTF-8 ではないので CP932 として読みました\n" %
                os.path.join(folder, "countries-sjis.csv")).encode())

    def generals_json(data):
        records = json.loads(data)
        records[4]["Proficiency"] = [255, 255]
        records[4]["Navy"] = 1
        path = os.path.join(folder, "generals.json")
        open(path, "w", encoding="utf-8").write(json.dumps(records, ensure_ascii=False))
        return path

    general4 = GENERALS + 4 * GENERAL_SIZE
    round_trip("generals JSON", ["--table", "generals"], generals_json, [],
               {general4 + 44: 1, general4 + 47: 255, general4 + 48: 255})

    # Names a spreadsheet would run as formulas, or whose first character it would eat: the
    # reader sees each behind one apostrophe, writes it back so, and import takes the apostrophe
    # away again, so that only the edited value changes.
    guarded = {8: "=\u65e5\u672c", 9: "+1", 10: "-x", 11: "@SUM(A1)", 12: "\tT", 13: "\rR", 14: "'O"}
    image = bytearray(open(save, "rb").read())
    for record, name in guarded.items():
        field = name.encode("cp932").ljust(8, b"\0")
        image[COUNTRIES + record * COUNTRY_SIZE:COUNTRIES + record * COUNTRY_SIZE + 8] = field
    open(save, "wb").write(image)

    def guarded_csv(data):
        rows = read_rows(data, "utf-8")
        for record, name in guarded.items():
            check(rows[record + 1][1] == "'" + name, "the reader sees %r behind one apostrophe: %r" % (name, rows[record + 1][1]))
        set_cell(rows, 11, "Iron", 1)
        path = os.path.join(folder, "guarded.csv")
        write_rows(path, rows, "utf-8")
        return path

    round_trip("names behind their guard", ["--format", "csv"], guarded_csv, [], {COUNTRIES + 11 * COUNTRY_SIZE + 63: 1})

    # The windows' labels as headings, read back by import.
    def labelled_csv(data):
        rows = read_rows(data, "utf-8")
        check(rows[0][:3] == ["番号", "名前", "忠誠"] and rows[0][-2:] == ["内政熟練度1", "内政熟練度2"],
              "--headers ja heads the columns with the labels: %r" % rows[0])
        set_cell(rows, 5, "忠誠", "９９")
        set_cell(rows, 5, "内政熟練度1", 255)
        set_cell(rows, 5, "内政熟練度2", 255)
        path = os.path.join(folder, "labelled.csv")
        write_rows(path, rows, "utf-8")
        return path

    general5 = GENERALS + 5 * GENERAL_SIZE
    round_trip("generals headed by the labels", ["--table", "generals", "--format", "csv", "--headers", "ja"],
               labelled_csv, [], {general5 + 39: 99, general5 + 47: 255, general5 + 48: 255})

sys.exit(1 if failures else 0)
