/*
 * Opens, checks and uses private folders through a held descriptor, and answers questions about
 * plain paths. Open and OpenChild make the folder when asked, open it and pass the descriptor to
 * CheckPrivate; FHandle is set only when that returns Opened. The other methods reach entries
 * relative to FHandle, so they need a folder that was opened with success, and FPath takes no part
 * in finding them. Where CallFails stands before a system call, a true answer skips the call and
 * takes the path of a real failure. The free functions work from the path alone and keep no state.
 */
#include "rtl/filenames.h"
#include "rtl/folder.h"

#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

TFolder::TOpenResult Refused(TFolder::TStatus status, TSysError error = {})
{
    return {status, error};
}

// A folder of another user, or one others may write, could be filled or emptied behind the
// player's back: group and other bits are taken away.
TFolder::TOpenResult CheckPrivate(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return Refused(TFolder::Failed, LastSysError("stat"));
    if (!S_ISDIR(st.st_mode))
        return Refused(TFolder::NotFolder);
    // The owner is tested before the mode is touched: run as root, fchmod would succeed on another
    // user's folder too.
    if (st.st_uid != geteuid())
        return Refused(TFolder::OtherUser);
    // Only a folder with group or other bits is changed: 0750 & 077 is 050, so it becomes 0700,
    // while 0500 passes untouched and keeps the owner's choice.
    if ((st.st_mode & 077) != 0 &&
        (CallFails(TSysCall::Chmod) || fchmod(fd, st.st_mode & 0700) != 0))
        return Refused(TFolder::Failed, LastSysError("chmod"));
    return {TFolder::Opened, {}};
}

} // namespace

TFolder::TOpenResult TFolder::Open(const AnsiString& path, bool create, TFolder& folder)
{
    folder = TFolder();
    folder.FPath = path;
    if (create)
        for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            // Each pass makes one more level: for "/home/u/x" the parts are "/home", "/home/u"
            // and, with slash at npos, the whole path. The search starts at 1 so that a leading
            // '/' gives no empty part.
            const AnsiString part = path.substr(0, slash);
            if ((CallFails(TSysCall::Mkdir) || mkdir(part.c_str(), 0700) != 0) && errno != EEXIST) {
                const TSysError error = LastSysError("mkdir");
                folder.FPath = part;
                return Refused(Failed, error);
            }
            if (slash == AnsiString::npos)
                break;
        }
    TFd fd(CallFails(TSysCall::Open) ? -1 : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return !create && errno == ENOENT ? Refused(Missing)
                                          : Refused(Failed, LastSysError("open"));
    const TOpenResult checked = CheckPrivate(FdOf(fd));
    if (checked == Opened)
        folder.FHandle = std::move(fd);
    return checked;
}

TFolder::TOpenResult TFolder::OpenChild(const AnsiString& name, bool create, TFolder& child) const
{
    child = TFolder();
    // A link or a file at name gives EEXIST as well, so it gets past this step and is told apart
    // by the errors of the open below.
    if (create && (CallFails(TSysCall::Mkdir) || mkdirat(FdOf(FHandle), name.c_str(), 0700) != 0) &&
        errno != EEXIST)
        return Refused(Failed, LastSysError("mkdir"));
    TFd fd(CallFails(TSysCall::Open) ? -1
                                     : openat(FdOf(FHandle), name.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        if (!create && errno == ENOENT)
            return Refused(Missing);
        if (errno == ELOOP || errno == ENOTDIR)
            return Refused(NotOurs);
        return Refused(Failed, LastSysError("open"));
    }
    const TOpenResult checked = CheckPrivate(FdOf(fd));
    if (checked == Opened) {
        child.FHandle = std::move(fd);
        child.FPath = PathOf(name);
    }
    return checked;
}

TFolder::TLockResult TFolder::TryLock() const
{
    // The lock belongs to the open file description behind FHandle: it lasts until that is closed,
    // and a second TFolder opened on the same folder is refused even within this process.
    if (!CallFails(TSysCall::Lock) && flock(FdOf(FHandle), LOCK_EX | LOCK_NB) == 0)
        return {Locked, {}};
    if (errno == EWOULDBLOCK || errno == EINTR)
        return {Busy, {}};
    const TSysError error = LastSysError("lock");
    return {LocksUnsupported(error) ? NoLocks : LockFailed, error};
}

TOpenedFile TFolder::OpenFile(const AnsiString& name) const
{
    TOpenedFile opened;
    // O_NONBLOCK keeps the open from waiting for a writer when a FIFO stands at name, and O_NOCTTY
    // keeps a terminal from becoming the process's own. CheckRegularFile then judges what was
    // really opened.
    TFd fd(CallFails(TSysCall::Open)
               ? -1
               : openat(FdOf(FHandle), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        opened.Error = LastSysError("open");
        return opened;
    }
    opened.Error = CheckRegularFile(fd);
    if (!opened.Error.Failed())
        opened.File = std::move(fd);
    return opened;
}

bool TFolder::HasFile(const AnsiString& name, int64_t* size) const
{
    struct stat st;
    if (fstatat(FdOf(FHandle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

bool TFolder::HasEntry(const AnsiString& name, TSysError* why) const
{
    struct stat st;
    if (!CallFails(TSysCall::Open) &&
        fstatat(FdOf(FHandle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Nothing standing there is a plain false and leaves *why as it was, so the caller must pass
    // in a clear one.
    const TSysError error = LastSysError("stat");
    if (why && !NoFileThere(error))
        *why = error;
    return false;
}

TSysError TFolder::Touch(const AnsiString& name) const
{
    const TFd fd(CallFails(TSysCall::Create)
                     ? -1
                     : openat(FdOf(FHandle), name.c_str(),
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    // The first flush puts the file on the disk, the second its name in the folder; without the
    // second a crash could lose the entry of a flushed file.
    if (!fd.Valid() || CallFails(TSysCall::Fsync) || fsync(FdOf(fd)) != 0 ||
        CallFails(TSysCall::SyncFolder) || fsync(FdOf(FHandle)) != 0)
        return LastSysError("write");
    return {};
}

TSysError TFolder::Remove(const AnsiString& name) const
{
    return unlinkat(FdOf(FHandle), name.c_str(), 0) == 0 ? TSysError{} : LastSysError("remove");
}

TSysError TFolder::ForEach(const std::function<void(const AnsiString& name)>& each) const
{
    // A fresh open of "." has its own read position, so each listing starts at the first entry,
    // and closedir leaves FHandle open.
    TFd listFd(CallFails(TSysCall::Open)
                   ? -1
                   : openat(FdOf(FHandle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd.Valid())
        return LastSysError("list");
    // The listing owns the descriptor from here on.
    const std::unique_ptr<DIR, TDirCloser> dir(fdopendir(FdOf(listFd)));
    if (!dir)
        return LastSysError("list");
    // Released only after fdopendir succeeded: until then listFd must still close the descriptor,
    // and afterwards it would be closed twice.
    listFd.Release();
    while (const dirent* e = readdir(dir.get()))
        each(e->d_name);
    return {};
}

TSysError TFolder::MoveTo(const AnsiString& name, const TFolder& target,
                          const AnsiString& newName) const
{
    // RENAME_NOREPLACE makes the test and the rename one step, where a look with HasEntry
    // beforehand would leave a gap between them.
    return renameat2(FdOf(FHandle), name.c_str(), FdOf(target.FHandle), newName.c_str(),
                     RENAME_NOREPLACE) == 0
               ? TSysError{}
               : LastSysError("rename");
}

TSysError TFolder::RemoveChild(const AnsiString& name, TFolder& child) const
{
    // Removed while still held, so that no writer takes the folder's lock in between.
    const TSysError error = unlinkat(FdOf(FHandle), name.c_str(), AT_REMOVEDIR) == 0
                                ? TSysError{}
                                : LastSysError("remove");
    // child is emptied even when the removal failed, but only after the error was read, since
    // closing may change errno.
    child = TFolder();
    return error;
}

void TFolder::Sync() const
{
    if (!CallFails(TSysCall::SyncFolder))
        fsync(FdOf(FHandle));
}

AnsiString RealPath(const AnsiString& path)
{
    if (char* real = realpath(path.c_str(), nullptr)) {
        const AnsiString result(real);
        std::free(real);
        return result;
    }
    if (errno != ENOENT)
        return AnsiString();
    const size_t slash = path.rfind('/');
    const AnsiString folder = slash == AnsiString::npos ? "."
                              : slash == 0              ? "/"
                                                        : path.substr(0, slash);
    const AnsiString name = slash == AnsiString::npos ? path : path.substr(slash + 1);
    // A path such as "a/" or "a/.." ends in no name that could be joined to its folder's real
    // path.
    if (name.empty() || name == "." || name == "..")
        return AnsiString();
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return AnsiString();
    AnsiString result(real);
    std::free(real);
    // The root already ends in its slash: "/" and "gone" give "/gone", while "/a" and "gone" give
    // "/a/gone".
    return (result == "/" ? result : result + "/") + name;
}

const char PathDelim = '/';
const char PathDelimiters[] = "/";

// The folder is read with getdents64 into a buffer of the call's own rather than with opendir,
// which stats the folder it opens to size its buffer: a search that wants each folder's identity
// would stat every folder twice. The identity is that of the open folder, so it is the one listed
// even when the name changes meanwhile. O_DIRECTORY refuses a FIFO at the name before it is
// opened, so nothing waits on one.
bool ListFolder(const AnsiString& path, const std::function<bool(const TFolderEntry& entry)>& each,
                TFileIdentity* id)
{
    const TFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    if (id) {
        struct stat st;
        if (fstat(FdOf(fd), &st) != 0)
            return false;
        *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    // As big as opendir's: a folder of a thousand names takes one call.
    alignas(dirent64) char buffer[32768];
    TFolderEntry entry;
    for (ssize_t n; (n = getdents64(FdOf(fd), buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            // Records vary in length, and d_reclen leads to the next one. at moves on before the
            // tests, so that a skipped entry cannot stall the loop.
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            entry.Name.assign(name);
            // A link, or a file system that answers DT_UNKNOWN, leaves both flags false.
            entry.RegularFile = e->d_type == DT_REG;
            entry.Folder = e->d_type == DT_DIR;
            if (!each(entry))
                return true;
        }
    return true;
}

bool FolderIdentity(const AnsiString& path, TFileIdentity& id)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool IsFileAt(const AnsiString& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEntryKind EntryKindAt(const AnsiString& path, TSysError* why)
{
    struct stat st;
    // lstat looks at the link itself, so a link to a regular file is Other here, though IsFileAt
    // says true for it.
    if (lstat(path.c_str(), &st) != 0) {
        if (why)
            *why = LastSysError("stat");
        return TEntryKind::None;
    }
    return S_ISREG(st.st_mode) ? TEntryKind::File : TEntryKind::Other;
}

bool IsAbsolutePath(const AnsiString& path) { return !path.empty() && path[0] == '/'; }

AnsiString CurrentFolder()
{
    char* current = getcwd(nullptr, 0);
    if (!current)
        return AnsiString();
    const AnsiString result(current);
    std::free(current);
    return result;
}
