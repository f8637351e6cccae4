#include "rtl/tempfile.h"

#include "rtl/win32file.h"

// The temporary is deleted by name while it is still open: the open shares deletion, and the
// name goes when the handle closes.
TTemporaryFile::~TTemporaryFile()
{
    if (!FPlaced && !Path.empty() && !Error.Failed())
        DeleteFileW(Wide(Path).c_str());
}

// Created exclusively (CREATE_NEW also refuses a link planted at the name). Its open handle is
// what tells it from a leftover: the sweep removes only a temporary no one holds open.
TTemporaryFile TTemporaryFile::Create(const AnsiString& target, uint32_t)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString stem = prefix + TemporaryStem(target.substr(prefix.size()));
    TTemporaryFile temp;
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        temp.Path = stem + RandomTemporarySuffix();
        TFd file =
            OwnHandle(OpenShared(temp.Path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW));
        if (file.Valid()) {
            temp.File = std::move(file);
            return temp;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    temp.Error = LastSysError("create");
    return temp;
}

// ReplaceFileW keeps what the old file was (its attributes, ACL, streams and creation time) and
// replaces it even while other handles hold it open, as long as they share deletion (every open
// of rtl does); the temporary itself it takes only when no handle is open on it, so the handle
// is closed first, and the temporary then goes by name when it is not placed. (From that close
// on, a sweep of another writer of the same target could take it for a leftover; the save's
// writers are kept apart by the save's lock.) Without a backup name ReplaceFileW can fail after
// the old file has already gone (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the temporary is then moved
// into the empty name, and kept if even that fails, so that the new bytes are never lost.
TSysError TTemporaryFile::PlaceAt(const AnsiString& path, bool exclusive)
{
    const std::wstring from = Wide(Path), to = Wide(path);
    File.Close();
    if (!exclusive && ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return FPlaced = true, TSysError{};
    if (!exclusive) {
        const DWORD error = GetLastError();
        const bool unmoved = error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                             error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
        if (unmoved && GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES)
            FPlaced = true; // kept, whether the move below places it or not
        else if (!IsMissing(error))
            return SysError("rename", static_cast<int>(error));
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return LastSysError("rename");
    FPlaced = true;
    return {};
}

namespace {

// Long enough for any replace, short enough that a save really gone beside a crashed writer's
// leftover is told at once to a person.
constexpr ULONGLONG ReplaceWaitMs = 200;

bool ReplaceUnderWay(const AnsiString& target)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString stem = TemporaryStem(target.substr(prefix.size()));
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(prefix + stem + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

} // namespace

DWORD SettledAttributesOf(const AnsiString& path)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const DWORD attributes = AttributesOf(path);
        const DWORD error = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES || !IsMissing(error) ||
            GetTickCount64() - start >= ReplaceWaitMs || !ReplaceUnderWay(path)) {
            SetLastError(error);
            return attributes;
        }
        Sleep(1);
    }
}

// A writer holds its temporary open from its creation to its replace, so one that opens here
// with no sharing at all belongs to no live writer; it is deleted as that handle closes.
void SweepTemporaries(const AnsiString& target)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString stem = TemporaryStem(target.substr(prefix.size()));
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(prefix + stem + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const AnsiString name = Narrow(entry.cFileName, wcslen(entry.cFileName));
        if (!IsTemporaryOf(name, stem) || entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const HANDLE leftover =
            CreateFileW(Wide(prefix + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (leftover != INVALID_HANDLE_VALUE)
            CloseHandle(leftover);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
