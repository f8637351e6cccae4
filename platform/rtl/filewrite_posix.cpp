#include "rtl/filewrite.h"

#include "rtl/filecopy.h"
#include "rtl/filewritesystem.h"
#include "rtl/posixfile.h"
#include "rtl/sysfault.h"
#include "rtl/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

namespace {

constexpr int MaxSymlinkHops = 40;
// The bits a backup or a version takes from its save: the permissions, never a set-id or sticky
// bit.
constexpr mode_t PermissionBits = 0777;

TFileWriteResult Failure(TFileWrite status, TSysError error) { return {status, error}; }

// Flushes the folder so that the rename itself survives a power cut. The new file is already in
// place when this runs, so its failure changes nothing that could be reported.
void SyncFolder(const AnsiString& prefix)
{
    const TFd fd(open(FolderOf(prefix), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid() && !CallFails(TSysCall::SyncFolder))
        fsync(FdOf(fd));
}

// The extended attributes of an open file (ACLs are among them), by name. False when they cannot
// be read; a file system without them gives none.
bool ReadAttributes(int fd, std::map<std::string, std::string>& attributes)
{
    attributes.clear();
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::string names(static_cast<size_t>(size), '\0');
    size = flistxattr(fd, names.data(), names.size());
    if (size < 0)
        return false;
    names.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = fgetxattr(fd, name, nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<size_t>(length), '\0');
        const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
        if (got < 0)
            return false;
        value.resize(static_cast<size_t>(got));
        attributes[name] = value;
    }
    return true;
}

// Makes to's extended attributes those of from: a default ACL that the folder gave the new file
// goes, the old file's ACL and attributes come. False when one cannot be set or removed.
bool CopyAttributes(int from, int to)
{
    std::map<std::string, std::string> wanted, present;
    if (!ReadAttributes(from, wanted) || !ReadAttributes(to, present))
        return false;
    for (const auto& [name, value] : present)
        if (!wanted.count(name) && fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const auto& [name, value] : wanted) {
        const auto it = present.find(name);
        if ((it == present.end() || it->second != value) &&
            fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Sets fd's permission bits. Where the file system keeps no modes of its own (a FAT stick gives
// every file the mount's) the call may fail; that is no failure when the file has the bits asked
// for all the same. A file left with other bits is a failure: a new save that the game or another
// user of the group could no longer read would not be the file it replaces.
TSysError SetMode(int fd, mode_t mode)
{
    if (!CallFails(TSysCall::Chmod) && fchmod(fd, mode) == 0)
        return {};
    const TSysError refused = LastSysError("chmod");
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode ? TSysError{} : refused;
}

// What a written file takes over: the old file's owner, attributes and mode, or those of the
// save whose backup it is. Required means a replace that cannot give all of them would not
// keep the file what it is.
struct TAttributes {
    bool Given = false;
    struct stat St;
    int Fd = -1;
    mode_t ModeMask = 07777;
    bool Required = false;
};

// Owner first: a change of owner clears the set-id bits that the mode then restores. ACLs go
// before the mode, so that the mode's group bits set the ACL's mask as they were.
TSysError GiveAttributes(int fd, const TAttributes& a)
{
    struct stat created;
    if (fstat(fd, &created) != 0)
        return LastSysError("stat");
    if ((created.st_uid != a.St.st_uid || created.st_gid != a.St.st_gid) &&
        fchown(fd, a.St.st_uid, a.St.st_gid) != 0 && a.Required)
        return LastSysError("chown");
    if (!CopyAttributes(a.Fd, fd) && a.Required)
        return LastSysError("xattr");
    return SetMode(fd, a.St.st_mode & a.ModeMask);
}

// A reader trusts a file changed in the last moments only when its change time differs from its
// modification time, which a write sets together and a rename into place sets apart (fileread.h).
// The file system's clock is coarse (a few milliseconds): a last write, fsync and rename within
// one tick would leave both times equal, and the next load read the whole file twice with a
// pause. The temporary, whole now, takes the exact time instead; a failure only costs that read.
void MarkWhole(const TFd& fd)
{
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (clock_gettime(CLOCK_REALTIME, &times[1]) == 0)
        futimens(FdOf(fd), times);
}

enum class TReplace { Ok, WriteFailed, NotPossible, Changed };

TResult<TReplace> Replace(const AnsiString& target, const AnsiString& prefix,
                          const TFileSource& source, const TWriteOptions& options,
                          const TAttributes& attributes, TFileStamp* written,
                          std::chrono::steady_clock::time_point& renamed)
{
    SweepTemporaries(target);
    TTemporaryFile temp =
        TTemporaryFile::Create(target, attributes.Given ? 0600 : options.NewFileMode);
    if (!temp.Valid())
        return {TReplace::NotPossible, temp.Error};
    ReachCheckpoint("open");
    if (attributes.Given) {
        const TSysError given = GiveAttributes(FdOf(temp.File), attributes);
        if (given.Failed())
            return {TReplace::NotPossible, given};
    }
    TSysError error = WriteSource(temp.File, source);
    if (!error.Failed() && SourceMoved(source, options))
        return {TReplace::Changed, ProgramError("write", FileChanging)};
    if (!error.Failed())
        MarkWhole(temp.File);
    if (!error.Failed())
        error = FlushFile(temp.File);
    if (error.Failed())
        return {TReplace::WriteFailed, error};
    ReachCheckpoint("fsync");
    error = temp.PlaceAt(target, false);
    if (error.Failed())
        return {TReplace::NotPossible, error};
    renamed = std::chrono::steady_clock::now();
    ReachCheckpoint("rename");
    if (written)
        *written = StampOf(temp.File, source.From ? 0 : DigestOf(source.Data, source.Size));
    SyncFolder(prefix);
    return {TReplace::Ok, {}};
}

} // namespace

// A chain of symlinks followed, at most MaxSymlinkHops of them.
TSysError ResolveLinks(AnsiString& path)
{
    for (int hop = 0; hop < MaxSymlinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? TSysError{} : LastSysError("open");
        if (!S_ISLNK(st.st_mode))
            return {};
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0)
            return LastSysError("open");
        if (n == 0 || static_cast<size_t>(n) == sizeof link)
            return SysError("open", ENAMETOOLONG);
        const AnsiString target(link, static_cast<size_t>(n));
        path = target[0] == '/' ? target : FolderPrefix(path) + target;
    }
    return SysError("open", ELOOP);
}

TFileWriteResult WriteResolved(const AnsiString& target, const TFileSource& source,
                               const TWriteOptions& options, TFileStamp* written)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString name = target.substr(prefix.size());
    if (name.empty() || name == "." || name == "..")
        return Failure(TFileWrite::CreateFailed, SysError("open", EISDIR));

    // A file this process may not write is refused, as writing into it in place would be,
    // although a rename could replace it. O_NOFOLLOW: a link planted after the resolving above
    // is not written through.
    TFd old;
    struct stat oldSt;
    if (lstat(target.c_str(), &oldSt) == 0) {
        if (!S_ISLNK(oldSt.st_mode)) {
            if (S_ISDIR(oldSt.st_mode))
                return Failure(TFileWrite::CreateFailed, SysError("open", EISDIR));
            if (!S_ISREG(oldSt.st_mode))
                return Failure(TFileWrite::CreateFailed, ProgramError("open", NotRegularFile));
            old = TFd(CallFails(TSysCall::Open)
                          ? -1
                          : open(target.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!old.Valid() || fstat(FdOf(old), &oldSt) != 0)
                return Failure(TFileWrite::CreateFailed, LastSysError("open"));
            if (!S_ISREG(oldSt.st_mode))
                return Failure(TFileWrite::CreateFailed, ProgramError("open", NotRegularFile));
        }
    } else if (errno != ENOENT) {
        return Failure(TFileWrite::CreateFailed, LastSysError("open"));
    }
    const bool hasOld = old.Valid();
    struct stat sourceSt;
    if (hasOld && source.From) {
        if (fstat(FdOf(*source.From), &sourceSt) != 0)
            return Failure(TFileWrite::CreateFailed, LastSysError("stat"));
        // A copy must not land on its own source; a file with changes must be the target.
        if (SameFile(sourceSt, oldSt) != (source.Changes != nullptr))
            return Failure(TFileWrite::CreateFailed,
                           ProgramError("open", source.Changes ? FileChanging : SameFileTwice));
    }
    if (options.Expect && (!hasOld || oldSt.st_dev != options.Expect->Id.Volume ||
                           oldSt.st_ino != options.Expect->Id.Object))
        return Failure(TFileWrite::CreateFailed, ProgramError("open", FileChanging));

    TAttributes attributes;
    if (options.AttributesFrom) {
        if (fstat(FdOf(*options.AttributesFrom), &attributes.St) != 0)
            return Failure(TFileWrite::CreateFailed, LastSysError("stat"));
        attributes.Given = true;
        attributes.Fd = FdOf(*options.AttributesFrom);
        attributes.ModeMask = PermissionBits;
    } else if (hasOld) {
        attributes.Given = true;
        attributes.St = oldSt;
        attributes.Fd = FdOf(old);
        attributes.Required = options.MayRewrite;
    }
    const bool mayRewrite = options.MayRewrite && hasOld;

    // A replace would cut the other hard links off the new content.
    TSysError notReplaced = SysError("open", EMLINK);
    if (!(mayRewrite && oldSt.st_nlink > 1)) {
        std::chrono::steady_clock::time_point renamed;
        const TResult<TReplace> replaced =
            Replace(target, prefix, source, options, attributes, written, renamed);
        switch (replaced.Status) {
        case TReplace::Ok:
            return {TFileWrite::Ok, {}, renamed};
        case TReplace::WriteFailed:
            return Failure(TFileWrite::WriteFailed, replaced.Error);
        case TReplace::Changed:
            return Failure(TFileWrite::Changed, replaced.Error);
        case TReplace::NotPossible:
            notReplaced = replaced.Error;
            break;
        }
    }
    if (!mayRewrite)
        return Failure(TFileWrite::CreateFailed, notReplaced);
    return RewriteInPlace(old, source, options, written);
}

TSysError PutAll(const TFd& file, const uint8_t* data, size_t size, int64_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = CallFails(TSysCall::Write)
                              ? -1
                              : pwrite(FdOf(file), data + done, size - done,
                                       static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastSysError("write");
        if (n == 0)
            return SysError("write", ENOSPC);
        done += static_cast<size_t>(n);
    }
    return {};
}

AnsiString FolderOfTarget(const AnsiString& target)
{
    const AnsiString prefix = FolderPrefix(target);
    return prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : AnsiString(FolderOf(prefix));
}

TSysError MayCreateIn(const AnsiString& folder, const AnsiString&)
{
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0
               ? TSysError{}
               : LastSysError("create");
}

TSysError FlushFile(const TFd& file)
{
    return !CallFails(TSysCall::Fsync) && fsync(FdOf(file)) == 0 ? TSysError{}
                                                                 : LastSysError("fsync");
}

TSysError TruncateFile(const TFd& file, int64_t size)
{
    return !CallFails(TSysCall::Truncate) && ftruncate(FdOf(file), static_cast<off_t>(size)) == 0
               ? TSysError{}
               : LastSysError("truncate");
}

TSysError GiveRewrittenMode(const TFd& file, const TWriteOptions& options)
{
    if (!options.AttributesFrom)
        return {};
    struct stat from;
    if (fstat(FdOf(*options.AttributesFrom), &from) != 0)
        return LastSysError("stat");
    return SetMode(FdOf(file), from.st_mode & PermissionBits);
}

TSysError GivePermissionsOf(const TFd& from, const TFd& to)
{
    struct stat st;
    if (fstat(FdOf(from), &st) != 0)
        return LastSysError("stat");
    return !CallFails(TSysCall::Chmod) && fchmod(FdOf(to), st.st_mode & PermissionBits) == 0
               ? TSysError{}
               : LastSysError("chmod");
}

TSysError DeleteFile(const AnsiString& path)
{
    return unlink(path.c_str()) == 0 ? TSysError{} : LastSysError("remove");
}
