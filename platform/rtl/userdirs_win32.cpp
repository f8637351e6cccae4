#include "rtl/userdirs.h"

#include "rtl/win32file.h"

#include <cstdlib>

// Read as UTF-16, so that a profile folder in any script is found whatever the code page.
AnsiString UserDataFolder()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return AnsiString();
    const AnsiString folder = Narrow(local, wcslen(local));
    const bool absolute =
        folder.size() > 2 && ((folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
                              folder.rfind("\\\\", 0) == 0);
    return absolute ? folder : AnsiString();
}

const char* UserDataFolderName() { return "%LOCALAPPDATA%"; }
