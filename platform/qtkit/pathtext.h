// A path between the program's bytes and Qt's text. The program holds a path as the system
// spells it: on POSIX the file system's own bytes (decoded in the locale's encoding, as Qt's
// QFile::decodeName does, so that any name a folder lists comes back byte for byte), on Windows
// UTF-8 with '\' between the folders, which the run-time library turns into UTF-16 at each system
// call; Qt's decodeName would read those bytes in the ANSI code page there. The system's part:
// pathtext_posix.cpp, pathtext_win32.cpp.
#pragma once

#include <QString>

#include <string>

QString PathText(const std::string& path);
std::string PathBytes(const QString& path);
