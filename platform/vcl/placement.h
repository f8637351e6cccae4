// Window placement memory: every window restores its outer rectangle at the start of its
// FormCreate and stores it in its FormClose, under its own key of HKEY_LOCAL_MACHINE
// ("SOFTWARE\ZUB\QFW95_E\UNIT1" ...), values "Top", "Left", "Width", "Height" as DWORDs.
// Beside them, the folder each open dialog of the window starts in (its InitialDir, as the
// string "OpenDialog1.InitialDir"), so that the dialog opens where the window last loaded
// from, as the original system's dialog remembers its last folder. Beside the rectangle, the
// scale of the desktop it was made at ("Scale", in percent): the rectangle is in the layer's
// pixels, which a desktop's scale enlarges, so a rectangle made at one scale lands elsewhere,
// and may leave the screen, at another.
#pragma once

#include "vcl/forms.h"
#include "vcl/graphics.h"

#include <vector>

// Applies Top, Left, Width and Height in that order, each right after its read, and stops
// silently at the first value that cannot be read: what was applied stays, the rest keeps the
// design, and the window stays poScreenCenter. After all four it is poDesigned, so it shows
// exactly where it was, unless PlaceStored moves it. The dialogs' folders are read whatever
// became of the placement.
void ReadPlacement(TForm* Form, const AnsiString& Key);

// Stores the window's current outer rectangle and the scale of its screen. A store that cannot be
// written is not reported: the window simply reopens at its design placement next time.
void WritePlacement(TForm* Form, const AnsiString& Key);

// What becomes of a stored outer rectangle `outer` (Right and Bottom past its edge), made at
// `storedScale` and shown at `scale` (percent) on screens whose free areas are `screens`, the
// primary first.
enum class TStoredPlace {
    AsStored, // the same scale, its size fits its screen, its title bar on a screen: as stored
    Centred,  // the same scale, its size fits, its title bar on no screen: centred, size kept
    Fitted,   // another scale, or larger than its screen: `outer` is moved (its place taken to
              // the new scale) and cut until it lies whole on the screen it lands on
};
TStoredPlace PlaceStored(TRect& outer, int storedScale, int scale,
                         const std::vector<TRect>& screens);
