// What rtl's Windows files share, for them alone: no header outside rtl includes this. Paths are
// UTF-8 everywhere in the program and become UTF-16 at the system's edge (utf16.h's Wide).
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"
// <windows.h> comes with it, lean and without min and max.
#include "utf16/utf16.h"

// rtl's own functions of these names stand for the ones <windows.h> makes macros of.
#undef CopyFile
#undef DeleteFile
// An operation on a folder where a file belongs; newer than MinGW's headers.
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

#include <cstdint>
#include <string>

inline HANDLE HandleOf(const TFd& file) { return reinterpret_cast<HANDLE>(file.Get()); }
// INVALID_HANDLE_VALUE is NoNativeFile, so a failed CreateFileW gives a TFd that is not valid.
inline TFd OwnHandle(HANDLE handle) { return TFd(reinterpret_cast<TNativeFile>(handle)); }

// Every open of rtl lets the others read, write and rename or replace the file: a reader never
// stands in a writer's way, and the lock's handle on a save does not stop its replace.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline HANDLE OpenShared(const AnsiString& path, DWORD access, DWORD disposition, DWORD flags = 0)
{
    return CreateFileW(Wide(path).c_str(), access, ShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The folder part of a path, with its trailing separator ('/' or '\\', or the colon of a drive
// such as "C:"), "" for a bare name.
inline AnsiString FolderPrefix(const AnsiString& path)
{
    const size_t end = path.find_last_of("/\\:");
    return end == AnsiString::npos ? AnsiString() : path.substr(0, end + 1);
}

// A FILETIME (100 ns since 1601) as nanoseconds since 1970, the system clock's epoch.
inline int64_t UnixNanoseconds(int64_t fileTime) { return (fileTime - 116444736000000000LL) * 100; }

// GetFileAttributesW of path, INVALID_FILE_ATTRIBUTES when nothing is there or it cannot be asked.
inline DWORD AttributesOf(const AnsiString& path) { return GetFileAttributesW(Wide(path).c_str()); }

// ReplaceFileW is no single rename: between taking the old file from its name and moving the new
// one in, the name stands empty. A file missing while a writer's temporary stands beside it is
// looked for again for a moment, so that a reader or a second writer does not take a save in the
// middle of its replace for one that is gone. The last error is the look's, as AttributesOf's.
DWORD SettledAttributesOf(const AnsiString& path);

// An OVERLAPPED that places a read, a write or a lock at offset.
inline OVERLAPPED OverlappedAt(uint64_t offset)
{
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// Windows' locks are of byte ranges and are mandatory: a range locked here cannot be read or
// written through any other handle. A lock of a file therefore holds one byte far past any data
// it could have, so that readers (the game, a dump) and the writes never meet it, while two
// lockers still do. Without waiting; false with GetLastError's code when not taken.
inline bool LockFarByte(HANDLE file)
{
    OVERLAPPED where = OverlappedAt(uint64_t{0x7FFFFFFF} << 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where);
}

inline bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a name that is no regular file gives: a folder, or a device or pipe.
TSysError NotAFileError(DWORD attributes);
