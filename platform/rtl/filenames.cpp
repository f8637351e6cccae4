#include "rtl/filenames.h"

AnsiString ChangeFileExt(const AnsiString& path, const AnsiString& ext)
{
    const size_t cut = path.find_last_of("./");
    if (cut == AnsiString::npos || path[cut] == '/')
        return path + ext;
    return path.substr(0, cut) + ext;
}
