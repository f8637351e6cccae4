#!/usr/bin/env python3
"""Runs one end-to-end case on its own desktop, or lists the cases:

    run.py CASE --bin DIR --source DIR --qfgen PATH --textimage PATH --failures DIR
    run.py --list

The cases are the case_ functions of the modules in cases/ (cases/__init__.py says how one is
written); CMake lists them when it configures and makes each the test e2e_NAME.
"""

import argparse
import importlib
import os
import pkgutil
import sys
import time

import cases
from program import Editor
from qfdesktop import Desktop, Failure, log


def all_cases():
    """{name: case function} of every module in cases/, module by module in file order."""
    found = {}
    for module in pkgutil.iter_modules(cases.__path__):
        names = vars(importlib.import_module(f"cases.{module.name}"))
        for name, case in names.items():
            if name.startswith("case_") and callable(case):
                name = name[len("case_"):]
                if name in found:
                    raise SystemExit(f"run.py: the case {name} is defined twice, the second time "
                                     f"in cases/{module.name}.py")
                found[name] = case
    return found


def main():
    found = all_cases()
    if sys.argv[1:] == ["--list"]:
        print("\n".join(found))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(found))
    parser.add_argument("--bin", required=True, help="the folder of qfedit, qfhelp, qfedit.HLP")
    parser.add_argument("--source", required=True, help="the source tree (for the layouts)")
    parser.add_argument("--qfgen", required=True, help="the test save generator")
    parser.add_argument("--textimage", required=True, help="the e2e_textimage helper")
    parser.add_argument("--failures", required=True, help="where a failed case's screen goes")
    parser.add_argument("--build", help="the build folder, for the installed case")
    parser.add_argument("--prefix", help="for the installed case: a prefix installed before")
    parser.add_argument("--timeout", type=int, default=90)
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    case = found[args.case]
    started = time.monotonic()
    with Desktop(args.case, args.failures, args.textimage, args.timeout,
                 **getattr(case, "desktop", {})) as desk:
        case(desk, Editor(desk, args.bin, args.source, args.qfgen), args)
    log(f"[{args.case}] passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        sys.exit(f"FAILED: {e}")
