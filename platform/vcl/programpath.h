// The path of the running program's own file, for the layer alone (the Qt application's first
// argument, Application->ExeName). The system's part: programpath_posix.cpp (the kernel's link
// to it) and programpath_win32.cpp (the module's file name).
#pragma once

#include "rtl/sysutils.h"

// "qfedit" when the system cannot tell.
AnsiString ProgramPath();
