"""The editor used as a person uses it, grouped by area, one module an area.

A case is a function case_NAME(desk, ed, args) of a module here; run.py runs it on its own
desktop (qfdesktop.Desktop) with ed, the program's steps (program.Editor: start, open_editor,
load (the open dialog), pick (a record from the list's drop-down), enter, write, quit, box and
answer), and CMake makes it the test e2e_NAME. A case that needs a desktop of its own kind says
so with program.desktop(...).

Each case clicks and types as a person would, and reads what happened from the screen and from
the files. It runs once, side by side with the others on a busy machine: every step waits for
what it needs to see (qfdesktop's docstring lists the waits, the input and the popup's click),
never for a fixed time, and a check of the screen after an input is a wait_for, since the
program paints when it gets to it. A module defines its cases and their helpers and does
nothing else when imported: CMake imports them all to list the cases.
"""
