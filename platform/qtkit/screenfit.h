// Windows kept whole on the screen: the fit the layer's placement memory makes of a placement
// stored at another scale or for a larger screen, and the help viewer's first show.
#pragma once

#include <QRect>

class QWidget;

// `outer` moved onto `area`, and cut to it where it is wider or taller: every pixel of the
// result lies in `area`, and a rectangle already inside stays as it is.
QRect FitOnScreen(const QRect& outer, const QRect& area);

// The free area (panels left out) of the screen that holds the centre of `outer`, else of
// the primary screen.
QRect ScreenAreaOf(const QRect& outer);

// Opens a top-level window that has its size centred on its screen, and once the window
// manager has framed it centres its frame there, cut to the screen where it is larger. Call
// before the first show.
void OpenWhole(QWidget* window);
