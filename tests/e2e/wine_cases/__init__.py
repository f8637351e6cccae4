"""The Windows programs used as a player uses them under Wine, one module an area.

A case is a function case_NAME(desk, ed, args) of a module here, written as those of cases/ are
(cases/__init__.py), with ed's steps driving qfedit.exe: ed.wine (wine.Wine) names the save's
paths as the programs see them, starts the Windows programs and runs qfsave.exe. The outcome is
read from the save's bytes, and the Linux qfsave (args.qfsave) reads them as well; args.holdlock
is qfholdlock.exe. tests/e2e/wine makes each case the test wine_e2e_NAME, label wine_e2e, in a
Wine prefix of its own.
"""
