#!/usr/bin/env python3
"""The bash completion of qfsave, called as bash calls it, for a table of command lines.

The field names it offers must be the columns that qfsave dump writes, in English and with
--headers ja, so that a field added to a table and forgotten in the completion fails here.
Usage: completion.py COMPLETION_FILE QFSAVE QFGEN
"""
import os
import re
import subprocess
import sys
import tempfile

COMPLETION, QFSAVE, QFGEN = (os.path.abspath(p) for p in sys.argv[1:4])
failures = []


def complete(words, folder):
    """COMPREPLY for the command line words, the last one being completed."""
    script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _qfsave; printf "%s\\n" "${COMPREPLY[@]}"'
    run = subprocess.run(["bash", "-c", script, "bash", COMPLETION, *words], capture_output=True, text=True,
                         cwd=folder, check=True)
    return [line for line in run.stdout.split("\n") if line]


with tempfile.TemporaryDirectory() as folder:
    save = os.path.join(folder, "User1.qf")
    subprocess.run([QFGEN, save], check=True)
    open(os.path.join(folder, "User2.qf"), "w").close()

    def columns(table, headers):
        header = subprocess.run([QFSAVE, "dump", save, "--table", table, "--format", "csv", "--headers", headers],
                                capture_output=True, text=True, check=True).stdout.split("\n")[0].split(",")
        return header[2:-2] if table == "generals" else header[2:]  # not the index, the name, the switch bytes

    countries = columns("countries", "en") + columns("countries", "ja")
    generals = columns("generals", "en") + columns("generals", "ja")
    cases = [
        (["qfsave", "d"], ["dump", "diff"]),
        (["qfsave", "set", "User1.qf", ""], ["countries", "generals"]),
        (["qfsave", "set", "User1.qf", "generals", "5", ""], [f + "=" for f in generals]),
        (["qfsave", "set", "User1.qf", "countries", "--all", ""], [f + "=" for f in countries]),
        (["qfsave", "set", "User1.qf", "countries", "--records", "0-9", "Mo"], ["Money="]),
        (["qfsave", "dump", "--", "User"], ["User1.qf", "User2.qf"]),
        (["qfsave", "set", "User1.qf", "countries", "--m"], ["--max-proficiency"]),
        (["qfsave", "dump", "User1.qf", "--table", "g"], ["generals"]),
        (["qfsave", "dump", "User1.qf", "--table", "generals", "--fields", "Loyalty,N"], ["Loyalty,Navy"]),
        (["qfsave", "dump", "User1.qf", "--format", ""], ["json", "csv"]),
        (["qfsave", "dump", "User1.qf", "--headers", ""], ["en", "ja"]),
        (["qfsave", "dump", "User1.qf", "--headers", "ja", "--t"], ["--table"]),
        (["qfsave", "set", "User1.qf", "countries", "5", "金"], ["金銭=", "金="]),
        (["qfsave", "set", "User1.qf", "generals", "--all", "忠"], ["忠誠="]),
        (["qfsave", "dump", "User1.qf", "--fields", "金銭,ヒ"], ["金銭,ヒスイ"]),
        (["qfsave", "import", "User1.qf", "x.csv", "--d"], ["--dry-run"]),
        (["qfsave", "restore", "User"], ["User1.qf", "User2.qf"]),
        (["qfsave", "restore", "User1.qf", "--from", ""], []),
        (["qfsave", "h"], ["history"]),
        (["qfsave", "frob", ""], []),
    ]
    # Every option that a command's help names is completed after "--".
    for command in ("dump", "diff", "set", "import", "restore", "history"):
        help_text = subprocess.run([QFSAVE, command, "--help"], capture_output=True, text=True, check=True).stdout
        # An example of another command (history's help shows a restore) names that one's options.
        own = "\n".join(line for line in help_text.split("\n")
                        if not line.startswith("  qfsave ") or line.startswith(f"  qfsave {command} "))
        options = sorted(set(re.findall(r"--[a-z][a-z-]*", own)) | {"--help"})
        cases.append((["qfsave", command, "--"], options))
    for words, expected in cases:
        got = complete(words, folder)
        if sorted(got) != sorted(expected):
            failures.append(words)
            print("FAILED:", " ".join(words), "->", got, "expected", expected)

sys.exit(1 if failures else 0)
