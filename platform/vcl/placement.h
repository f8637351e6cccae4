// Window placement memory: every window restores its outer rectangle at the start of its
// FormCreate and stores it in its FormClose, under its own key of HKEY_LOCAL_MACHINE
// ("SOFTWARE\ZUB\QFW95_E\UNIT1" ...), values "Top", "Left", "Width", "Height" as DWORDs.
// Beside them, the folder each open dialog of the window starts in (its InitialDir, as the
// string "OpenDialog1.InitialDir"), so that the dialog opens where the window last loaded
// from, as the original system's dialog remembers its last folder.
#pragma once

#include "vcl/forms.h"

// Applies Top, Left, Width and Height in that order, each right after its read, and stops
// silently at the first value that cannot be read: what was applied stays, the rest keeps the
// design, and the window stays poScreenCenter. After all four it is poDesigned, so it shows
// exactly where it was. The dialogs' folders are read whatever became of the placement.
void ReadPlacement(TForm* Form, const AnsiString& Key);

// Stores the window's current outer rectangle. A store that cannot be written is not
// reported: the window simply reopens at its design placement next time.
void WritePlacement(TForm* Form, const AnsiString& Key);
