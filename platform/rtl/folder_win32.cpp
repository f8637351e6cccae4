/*
 * Gives the folder operations through Win32 calls that take full paths: FHandle keeps the folder
 * in place while the methods build each entry's path from FPath. Open and OpenChild look at the
 * attributes first, then HoldFolder opens the handle and CheckOwner compares the folder's owner
 * with this process's token. The lock needs a file of its own, held in FLock, which TryLock opens
 * and RemoveChild closes and deletes before the folder can go. Errors travel in the thread's last
 * error, so they have to be read before another call replaces them.
 */
#include "rtl/filenames.h"
#include "rtl/folder.h"

#include "rtl/win32file.h"

#include <aclapi.h>

#include <vector>

namespace {

// The lock is one of a file in the folder, on the far byte the save's lock takes (LockFarByte).
constexpr char LockName[] = "lock";

TFolder::TOpenResult Refused(TFolder::TStatus status, TSysError error = {})
{
    return {status, error};
}

// Held without FILE_SHARE_DELETE: no one renames or removes the folder while it is open. A folder
// under the user's profile is closed to other users by the profile's own ACL.
TFd OpenFolderHandle(const AnsiString& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all, and READ_CONTROL
    // is what CheckOwner needs to read the owner.
    return OwnHandle(CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The SID of this process's token of the given class (TokenUser, TokenOwner), in buffer.
PSID TokenSid(TOKEN_INFORMATION_CLASS kind, std::vector<BYTE>& buffer)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    // The first call has no buffer and is expected to fail, leaving the size needed; the second
    // fills buffer. The SID returned points into buffer, so the caller must keep that alive while
    // using it.
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    buffer.assign(size, 0);
    const bool got = size && GetTokenInformation(token, kind, buffer.data(), size, &size);
    CloseHandle(token);
    if (!got)
        return nullptr;
    return kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                             : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
}

// A folder another user owns could be filled or emptied behind the player's back, as on POSIX.
// This user's own are those whose owner is the user, or the owner this process gives what it
// makes (an elevated administrator's folders belong to the Administrators group).
TFolder::TOpenResult CheckOwner(const TFd& folder)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD asked =
        GetSecurityInfo(HandleOf(folder), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                        nullptr, nullptr, nullptr, &descriptor);
    // GetSecurityInfo returns its error code rather than setting the last error, so LastSysError
    // would not report it.
    if (asked != ERROR_SUCCESS)
        return Refused(TFolder::Failed, SysError("stat", static_cast<int>(asked)));
    std::vector<BYTE> user, maker;
    bool ours = false;
    // A token that cannot be read gives a null SID, which matches nothing; when neither matches,
    // the folder is refused as OtherUser.
    for (const auto& [kind, buffer] : {std::pair{TokenUser, &user}, std::pair{TokenOwner, &maker}})
        if (const PSID sid = TokenSid(kind, *buffer); sid && owner && EqualSid(sid, owner))
            ours = true;
    // owner points into descriptor, so this is freed only after the comparisons.
    LocalFree(descriptor);
    return ours ? TFolder::TOpenResult{TFolder::Opened, {}} : Refused(TFolder::OtherUser);
}

// The folder at path held open, if it is this user's.
TFolder::TOpenResult HoldFolder(const AnsiString& path, TFd& handle)
{
    handle = OpenFolderHandle(path);
    if (!handle.Valid())
        return Refused(TFolder::Failed, LastSysError("open"));
    const TFolder::TOpenResult checked = CheckOwner(handle);
    if (checked.Status != TFolder::Opened)
        handle = TFd();
    return checked;
}

bool MadeOrThere(const AnsiString& path)
{
    // A file at the name gives ERROR_ALREADY_EXISTS too, so the callers still look at the
    // attributes afterwards.
    return CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

TFolder::TOpenResult TFolder::Open(const AnsiString& path, bool create, TFolder& folder)
{
    folder = TFolder();
    folder.FPath = path;
    if (create)
        for (size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
            // For "C:\Users\x" the parts are "C:", "C:\Users" and, with end at npos, the whole
            // path.
            const AnsiString part = path.substr(0, end);
            const DWORD attributes = AttributesOf(part);
            const bool there =
                attributes != INVALID_FILE_ATTRIBUTES && attributes & FILE_ATTRIBUTE_DIRECTORY;
            // A level that exists is passed over, because a create on a drive can fail with
            // another error than ERROR_ALREADY_EXISTS and would end the loop.
            if (!there && !MadeOrThere(part)) {
                const TSysError error = LastSysError("mkdir");
                folder.FPath = part;
                return Refused(Failed, error);
            }
            if (end == AnsiString::npos)
                break;
        }
    const DWORD attributes = AttributesOf(path);
    // After a create, a path that is not there is a failure, so Missing is the answer only when
    // nothing was to be made.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return IsMissing(GetLastError()) && !create ? Refused(Missing)
                                                    : Refused(Failed, LastSysError("open"));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refused(NotFolder);
    return HoldFolder(path, folder.FHandle);
}

TFolder::TOpenResult TFolder::OpenChild(const AnsiString& name, bool create, TFolder& child) const
{
    child = TFolder();
    const AnsiString path = PathOf(name);
    if (create && !MadeOrThere(path))
        return Refused(Failed, LastSysError("mkdir"));
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return IsMissing(GetLastError()) && !create ? Refused(Missing)
                                                    : Refused(Failed, LastSysError("open"));
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refused(NotOurs);
    const TOpenResult held = HoldFolder(path, child.FHandle);
    if (held.Status == Opened)
        child.FPath = path;
    return held;
}

TFolder::TLockResult TFolder::TryLock() const
{
    // The file is opened once and kept, so an attempt after Busy only tries the byte again.
    // OPEN_ALWAYS makes it on first use, and from then on ForEach lists it among the folder's
    // entries.
    if (!FLock.Valid())
        FLock = OwnHandle(OpenShared(PathOf(LockName), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                     FILE_FLAG_OPEN_REPARSE_POINT));
    if (!FLock.Valid())
        return {LockFailed, LastSysError("lock")};
    if (LockFarByte(HandleOf(FLock)))
        return {Locked, {}};
    if (GetLastError() == ERROR_LOCK_VIOLATION)
        return {Busy, {}};
    const TSysError error = LastSysError("lock");
    return {LocksUnsupported(error) ? NoLocks : LockFailed, error};
}

TOpenedFile TFolder::OpenFile(const AnsiString& name) const
{
    return OpenRegularFile(PathOf(name), TSymlinkPolicy::Replace);
}

bool TFolder::HasFile(const AnsiString& name, int64_t* size) const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(PathOf(name)).c_str(), GetFileExInfoStandard, &data) ||
        data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The size comes in two 32-bit halves, and the high one is widened before the shift so that
    // its bits are kept: high 1 and low 5 give 4294967301.
    if (size)
        *size = static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    return true;
}

bool TFolder::HasEntry(const AnsiString& name, TSysError* why) const
{
    if (AttributesOf(PathOf(name)) != INVALID_FILE_ATTRIBUTES)
        return true;
    const TSysError error = LastSysError("stat");
    if (why && !NoFileThere(error))
        *why = error;
    return false;
}

TSysError TFolder::Touch(const AnsiString& name) const
{
    // OPEN_ALWAYS keeps the bytes of a file that is already there, and FlushFileBuffers needs the
    // write access.
    const TFd file = OwnHandle(
        OpenShared(PathOf(name), GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.Valid() || !FlushFileBuffers(HandleOf(file)))
        return LastSysError("write");
    return {};
}

TSysError TFolder::Remove(const AnsiString& name) const
{
    return DeleteFileW(Wide(PathOf(name)).c_str()) ? TSysError{} : LastSysError("remove");
}

TSysError TFolder::ForEach(const std::function<void(const AnsiString& name)>& each) const
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(PathOf("*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return LastSysError("list");
    // FindFirstFileW has already filled entry, so the callback runs before the first
    // FindNextFileW. It gets "." and ".." as well, which ListFolder leaves out.
    do
        each(Narrow(entry.cFileName, wcslen(entry.cFileName)));
    while (FindNextFileW(find, &entry));
    const TSysError ended =
        GetLastError() == ERROR_NO_MORE_FILES ? TSysError{} : LastSysError("list");
    FindClose(find);
    return ended;
}

// With flags 0 MOVEFILE_COPY_ALLOWED is absent too, so moving a file to another volume fails
// rather than turning into a copy.
TSysError TFolder::MoveTo(const AnsiString& name, const TFolder& target,
                          const AnsiString& newName) const
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
    return MoveFileExW(Wide(PathOf(name)).c_str(), Wide(target.PathOf(newName)).c_str(), 0)
               ? TSysError{}
               : LastSysError("rename");
}

TSysError TFolder::RemoveChild(const AnsiString& name, TFolder& child) const
{
    // The held handle keeps the folder from being removed, and the lock's file is in it: both go
    // first.
    child.FLock = TFd();
    // This needs child's path, so it runs before child is reset. The result is not looked at: a
    // folder that was never locked has no such file, and one that stays makes RemoveDirectoryW
    // fail.
    DeleteFileW(Wide(child.PathOf(LockName)).c_str());
    child = TFolder();
    return RemoveDirectoryW(Wide(PathOf(name)).c_str()) ? TSysError{} : LastSysError("remove");
}

// NTFS keeps a folder's entries in its journal; there is no call that flushes them alone.
void TFolder::Sync() const {}

namespace {

// GetFinalPathNameByHandleW's "\\?\C:\..." or "\\?\UNC\server\..." as the path a person writes.
AnsiString FinalPath(const TFd& file)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(HandleOf(file), path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return AnsiString();
        // On success n is the length without the terminator; when the buffer is too short it is
        // the size needed with it. A path of 300 characters first gives 301, the string grows to
        // that, and the next call gives 300.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(n);
    }
    // Tested first because it also starts with the shorter prefix below. \\?\UNC\srv\a loses 8
    // characters and gets two backslashes back, as \\srv\a, while \\?\C:\a loses 4 and becomes
    // C:\a.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return "\\\\" + Narrow(path.data() + 8, path.size() - 8);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return Narrow(path.data() + 4, path.size() - 4);
    return Narrow(path.data(), path.size());
}

AnsiString RealPathOfExisting(const AnsiString& path)
{
    // Access 0 is enough to ask for the name, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be
    // opened as well as a file.
    const TFd file = OwnHandle(OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    return file.Valid() ? FinalPath(file) : AnsiString();
}

} // namespace

AnsiString RealPath(const AnsiString& path)
{
    const AnsiString real = RealPathOfExisting(path);
    if (!real.empty() || !IsMissing(GetLastError()))
        return real;
    const AnsiString prefix = FolderPrefix(path);
    const AnsiString name = path.substr(prefix.size());
    if (name.empty() || name == "." || name == "..")
        return AnsiString();
    const AnsiString folder = RealPathOfExisting(prefix.empty() ? AnsiString(".") : prefix);
    if (folder.empty())
        return AnsiString();
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

const char PathDelim = '\\';
const char PathDelimiters[] = "\\/:";

bool ListFolder(const AnsiString& path, const std::function<bool(const TFolderEntry& entry)>& each,
                TFileIdentity* id)
{
    if (id && !FolderIdentity(path, *id))
        return false;
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(Wide(path + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty folder (a drive's root) has none
    do {
        const AnsiString name = Narrow(entry.cFileName, wcslen(entry.cFileName));
        const DWORD a = entry.dwFileAttributes;
        const bool link = a & FILE_ATTRIBUTE_REPARSE_POINT;
        const bool folder = a & FILE_ATTRIBUTE_DIRECTORY;
        // When each returns false the loop is left by break, so that FindClose still runs. A
        // reparse point of whatever kind is passed with both flags false.
        if (name != "." && name != ".." && !each({name, !folder && !link, folder && !link}))
            break;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return true;
}

bool FolderIdentity(const AnsiString& path, TFileIdentity& id)
{
    const TFd folder = OwnHandle(OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info;
    if (!folder.Valid() || !GetFileInformationByHandle(HandleOf(folder), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    id = StampOf(folder, 0).Id;
    return true;
}

bool IsFileAt(const AnsiString& path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open, so it gives false before the
    // check.
    const TFd file = OwnHandle(OpenShared(path, 0, OPEN_EXISTING));
    return file.Valid() && !CheckRegularFile(file).Failed();
}

TEntryKind EntryKindAt(const AnsiString& path, TSysError* why)
{
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (why)
            *why = LastSysError("stat");
        return TEntryKind::None;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return TEntryKind::Other;
    const TFd file = OwnHandle(OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    // A name that has attributes but will not open, for want of rights perhaps, counts as File;
    // only one that opens and fails the check is Other here.
    return file.Valid() && CheckRegularFile(file).Failed() ? TEntryKind::Other : TEntryKind::File;
}

bool IsAbsolutePath(const AnsiString& path)
{
    const auto separator = [&](size_t at) {
        return path.size() > at && (path[at] == '/' || path[at] == '\\');
    };
    // C:\a and \\server\a are absolute. C:a depends on the drive's current folder and \a on the
    // current drive, so both give false.
    const bool drive = path.size() > 2 && path[1] == ':' && separator(2);
    return drive || (separator(0) && separator(1));
}

AnsiString CurrentFolder()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring current(length, L'\0');
    const DWORD written = length ? GetCurrentDirectoryW(length, current.data()) : 0;
    // The first call counts the terminator and the second does not: C:\work gives 8, then 7. If
    // the current folder became a longer one in between, written is not below length and the
    // result is empty.
    return written && written < length ? Narrow(current.data(), written) : AnsiString();
}
