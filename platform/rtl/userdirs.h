// The folders of the user's own that the program keeps its data in.
#pragma once

#include "rtl/sysutils.h"

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share; on Windows %LOCALAPPDATA%.
// Empty when it cannot be found (no absolute path where it is looked for).
AnsiString UserDataFolder();
// How a message names that folder when it cannot be found: "$XDG_DATA_HOME", "%LOCALAPPDATA%".
const char* UserDataFolderName();
