// What rtl's POSIX files share, for them alone: no header outside rtl includes this.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/sysutils.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

inline int FdOf(const TFd& file) { return static_cast<int>(file.Get()); }

inline int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path, with its trailing slash ("" for a bare name).
inline AnsiString FolderPrefix(const AnsiString& path)
{
    const size_t slash = path.rfind('/');
    return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

inline const char* FolderOf(const AnsiString& prefix)
{
    return prefix.empty() ? "." : prefix.c_str();
}
