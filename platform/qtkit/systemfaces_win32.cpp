#include "qtkit/systemfaces.h"

#include <QFontDatabase>

// Windows keeps no rules that map one family name onto another face, and Qt knows each
// font's names from the system.
bool SystemHasFace(const QString& family) { return QFontDatabase::hasFamily(family); }
