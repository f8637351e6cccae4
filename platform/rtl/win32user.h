// Who this process runs as, for the names and the guards of the single-instance marker and the
// door (applock_win32.cpp, appdoor_win32.cpp); for rtl's Windows files alone.
#pragma once

#include "rtl/win32file.h"

#include <string>

// The user's security identifier as text ("S-1-5-21-..."); "" when the token cannot be asked.
std::wstring ThisUserSid();
// The terminal-services session this process runs in.
DWORD ThisSession();
// Whether the process with this id runs as this process's user: the far side of the door is asked
// so, since a name in the pipes' namespace can be taken by anyone first.
bool ProcessOfThisUser(DWORD process);
