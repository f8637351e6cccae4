#!/usr/bin/env python3
"""Runs one end-to-end case on its own desktop, or lists the cases:

    run.py CASE --bin DIR --source DIR --qfgen PATH --textimage PATH --failures DIR
    run.py CASE --wine --bin DIR ... --qfsave PATH --holdlock PATH
    run.py --list [linux|wine]

The cases are the case_ functions of the modules in cases/ (cases/__init__.py says how one is
written); CMake lists them when it configures and makes each the test e2e_NAME. The cases of the
Windows programs under Wine are those of wine_cases/, the tests wine_e2e_NAME of tests/e2e/wine.
"""

import argparse
import importlib
import os
import pkgutil
import sys
import time

import cases
import wine_cases
from program import Editor
from qfdesktop import Desktop, Failure, log
from wine import Wine


def all_cases(package):
    """{name: case function} of every module of package, module by module in file order."""
    found = {}
    for module in pkgutil.iter_modules(package.__path__):
        names = vars(importlib.import_module(f"{package.__name__}.{module.name}"))
        for name, case in names.items():
            if name.startswith("case_") and callable(case):
                name = name[len("case_"):]
                if name in found:
                    raise SystemExit(f"run.py: the case {name} is defined twice, the second time "
                                     f"in {package.__name__}/{module.name}.py")
                found[name] = case
    return found


def main():
    if sys.argv[1:2] == ["--list"] and sys.argv[2:] in ([], ["linux"], ["wine"]):
        print("\n".join(all_cases(wine_cases if sys.argv[2:] == ["wine"] else cases)))
        return
    found = all_cases(wine_cases if "--wine" in sys.argv[1:] else cases)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(found))
    parser.add_argument("--bin", required=True, help="the folder of qfedit, qfhelp, qfedit.HLP")
    parser.add_argument("--wine", action="store_true",
                        help="the programs of --bin are the Windows ones, run under Wine in "
                             "$WINEPREFIX; --textimage is the Windows one")
    parser.add_argument("--qfsave", help="the Linux qfsave, to read the Windows programs' saves")
    parser.add_argument("--holdlock", help="qfholdlock of the programs' system")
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
        ed = Editor(desk, args.bin, args.source, args.qfgen)
        if args.wine:
            ed.wine = Wine(desk, args.bin, args.textimage)
        case(desk, ed, args)
    log(f"[{args.case}] passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        sys.exit(f"FAILED: {e}")
