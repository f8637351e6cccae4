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

sys.exit(1 if failures else 0)
