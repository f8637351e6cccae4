// The module's file name, in UTF-16 so that a folder of any script reads whole, as UTF-8.
#include "vcl/programpath.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
    AnsiString utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(n), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}
