// What rtl's Windows files share, for them alone: no header outside rtl includes this. Paths are
// UTF-8 everywhere in the program and become UTF-16 here, at the system's edge, so that a name
// in any script works whatever the ANSI code page.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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

inline std::wstring Wide(const AnsiString& utf8)
{
    if (utf8.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

inline AnsiString Narrow(const wchar_t* wide, size_t length)
{
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    AnsiString utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr,
                        nullptr);
    return utf8;
}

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
