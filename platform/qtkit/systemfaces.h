// Whether the system has a face of the given name, under any of the names its font gives
// itself ("ＭＳ Ｐゴシック" and "MS PGothic" are one face), a face the program added included.
// A name the system only maps onto another face is none. The system's part:
// systemfaces_fontconfig.cpp, systemfaces_win32.cpp.
#pragma once

#include <QString>

bool SystemHasFace(const QString& family);
