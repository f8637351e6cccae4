#include "rtl/filenames.h"

#include <cstring>

AnsiString ChangeFileExt(const AnsiString& path, const AnsiString& ext)
{
    const size_t cut = path.find_last_of(AnsiString(".") + PathDelimiters);
    if (cut == AnsiString::npos || path[cut] != '.')
        return path + ext;
    return path.substr(0, cut) + ext;
}

AnsiString ExtractFileDir(const AnsiString& path)
{
    const size_t cut = path.find_last_of(PathDelimiters);
    if (cut == AnsiString::npos)
        return "";
    // A root keeps its separator ("/", "C:\\"), and a drive its colon ("C:"): without it the
    // folder would be another one (the current folder, or the drive's current folder).
    const bool drives = std::strchr(PathDelimiters, ':') != nullptr;
    const bool root = cut == 0 || (drives && (path[cut] == ':' || (cut == 2 && path[1] == ':')));
    return path.substr(0, root ? cut + 1 : cut);
}

AnsiString ExtractFileName(const AnsiString& path)
{
    const size_t cut = path.find_last_of(PathDelimiters);
    return cut == AnsiString::npos ? path : path.substr(cut + 1);
}
