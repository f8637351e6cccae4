#include "rtl/filenames.h"

AnsiString ChangeFileExt(const AnsiString& path, const AnsiString& ext)
{
    const size_t cut = path.find_last_of("./");
    if (cut == AnsiString::npos || path[cut] == '/')
        return path + ext;
    return path.substr(0, cut) + ext;
}

AnsiString ExtractFileDir(const AnsiString& path)
{
    const size_t slash = path.rfind('/');
    if (slash == AnsiString::npos)
        return "";
    return path.substr(0, slash == 0 ? 1 : slash);
}
