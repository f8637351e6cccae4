// The module's file name, in UTF-16 so that a folder of any script reads whole, as UTF-8.
#include "vcl/programpath.h"

#include "utf16/utf16.h"

#include <string>

AnsiString ProgramPath()
{
    // A path longer than MAX_PATH is cut short to the buffer's size: it is asked again with
    // room to spare.
    std::wstring wide(MAX_PATH, L'\0');
    DWORD n;
    while ((n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()))) ==
               wide.size() &&
           wide.size() < 32768)
        wide.resize(wide.size() * 2);
    if (n == 0 || n == wide.size())
        return "qfedit";
    return Narrow(wide.data(), n);
}
