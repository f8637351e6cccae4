#include "rtl/fileread.h"

#include "rtl/win32file.h"

#include <algorithm>

// A read at an offset moves the handle's position too; nothing in rtl reads from the position.
TSysError ReadAllAt(const TFd& file, uint8_t* data, size_t size, int64_t at)
{
    size_t done = 0;
    while (done < size) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        OVERLAPPED where = OverlappedAt(static_cast<uint64_t>(at) + done);
        DWORD n = 0;
        if (!ReadFile(HandleOf(file), data + done, want, &n, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                return EndedEarly("read");
            return LastSysError("read");
        }
        if (n == 0)
            return EndedEarly("read");
        done += n;
    }
    return {};
}

bool HasByteAt(const TFd& file, int64_t at)
{
    uint8_t past;
    return !ReadAllAt(file, &past, 1, at).Failed();
}

TSysError CheckRegularFile(const TFd& file)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK)
        return ProgramError("open", NotRegularFile);
    if (!GetFileInformationByHandle(HandleOf(file), &info))
        return LastSysError("stat");
    return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? NotAFileError(info.dwFileAttributes)
                                                            : TSysError{};
}

constexpr int MaxOpenLooks = 3;

// Looking first means a folder is never opened; the handle's own type closes the race. A name
// of a device ("CON", "NUL") opens as no disk file and is refused.
TOpenedFile OpenRegularFile(const AnsiString& path, TSymlinkPolicy links)
{
    TOpenedFile opened;
    TFd file;
    // A replace that empties the name between the look and the open is looked at again.
    for (int look = 0; !file.Valid(); ++look) {
        const DWORD attributes = SettledAttributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            opened.Error = LastSysError("open");
            return opened;
        }
        const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY || (link && links == TSymlinkPolicy::Replace)) {
            opened.Error = NotAFileError(attributes);
            return opened;
        }
        const DWORD noFollow = links == TSymlinkPolicy::Follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
        file = OwnHandle(OpenShared(path, GENERIC_READ, OPEN_EXISTING, noFollow));
        if (!file.Valid() && (!IsMissing(GetLastError()) || look == MaxOpenLooks)) {
            opened.Error = LastSysError("open");
            return opened;
        }
    }
    opened.Error = CheckRegularFile(file);
    if (!opened.Error.Failed())
        opened.File = std::move(file);
    return opened;
}

// A pipe's writer that has gone ends it (ERROR_BROKEN_PIPE), as the end of a file does.
TResult<TStreamRead> ReadStream(const AnsiString& path, size_t maxSize, std::string& bytes)
{
    bytes.clear();
    const DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && attributes & FILE_ATTRIBUTE_DIRECTORY)
        return {TStreamRead::Folder, {}};
    const TFd file = OwnHandle(OpenShared(path, GENERIC_READ, OPEN_EXISTING));
    if (!file.Valid())
        return {TStreamRead::OpenFailed, LastSysError("open")};
    const DWORD type = GetFileType(HandleOf(file));
    if (type == FILE_TYPE_DISK && CheckRegularFile(file).Failed())
        return {TStreamRead::Folder, {}};
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)
        return {TStreamRead::NotFile, {}};
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(HandleOf(file), buffer, sizeof buffer, &n, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
                return {TStreamRead::Ok, {}};
            return {TStreamRead::ReadFailed, LastSysError("read")};
        }
        if (n == 0)
            return {TStreamRead::Ok, {}};
        if (bytes.size() + n > maxSize)
            return {TStreamRead::TooLarge, {}};
        bytes.append(buffer, n);
    }
}
