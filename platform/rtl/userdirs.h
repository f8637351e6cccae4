// The folders of the user's own that the program keeps its data in.
#pragma once

#include "rtl/sysutils.h"

#include <vector>

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share; on Windows %LOCALAPPDATA%.
// Empty when it cannot be found (no absolute path where it is looked for).
AnsiString UserDataFolder();
// How a message names that folder when it cannot be found: "$XDG_DATA_HOME", "%LOCALAPPDATA%".
const char* UserDataFolderName();
// The folders this system installs programs in: on Windows %ProgramFiles% and
// %ProgramFiles(x86)% (each once, where it is an absolute path); none elsewhere.
std::vector<AnsiString> ProgramFolders();
