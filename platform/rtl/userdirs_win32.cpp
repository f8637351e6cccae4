#include "rtl/userdirs.h"

#include "rtl/folder.h"
#include "rtl/win32file.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Read as UTF-16, so that a folder in any script is found whatever the code page; only a path
// from a drive or a server counts.
AnsiString FolderOfVariable(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    const AnsiString folder = value ? Narrow(value, wcslen(value)) : AnsiString();
    return IsAbsolutePath(folder) ? folder : AnsiString();
}

} // namespace

AnsiString UserDataFolder() { return FolderOfVariable(L"LOCALAPPDATA"); }

const char* UserDataFolderName() { return "%LOCALAPPDATA%"; }

std::vector<AnsiString> ProgramFolders()
{
    std::vector<AnsiString> folders;
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)"}) {
        const AnsiString folder = FolderOfVariable(name);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}
