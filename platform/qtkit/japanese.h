// The Japanese set-up every program of the house makes once its QApplication exists: the
// original's font names on the faces installed here, the Japanese locale, and Qt's own texts
// in Japanese whatever the desktop's language.
#pragma once

#include <QFont>

class QApplication;

// The Japanese gothic face the windows use on this platform ("ＭＳ Ｐゴシック" where the system has
// it, else fonts-ipafont-gothic's), at Qt's default size; the caller sets the size it wants.
QFont GothicFace();

// Makes every text of the program Japanese: the original's font names ("ＭＳ Ｐゴシック" ...) on
// IPA's faces where the system lacks them, Japanese as the default locale (numbers, sizes, dates),
// and Qt's translations (qt6-translations-l10n) installed on `app`.
void SetUpJapanese(QApplication& app);
