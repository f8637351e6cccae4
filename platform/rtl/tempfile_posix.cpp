#include "rtl/tempfile.h"

#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using TDir = std::unique_ptr<DIR, TDirCloser>;

// Marks a new temporary as its writer's. Where the file system keeps no locks this fails, and
// the sweep, which can lock nothing there either, takes no file for a leftover.
void LockHeld(const TFd& fd)
{
    if (!CallFails(TSysCall::Lock))
        flock(FdOf(fd), LOCK_EX);
}

} // namespace

TTemporaryFile::~TTemporaryFile()
{
    if (!FPlaced && File.Valid())
        unlink(Path.c_str());
}

// Locked before it has a name where possible: an unnamed file (O_TMPFILE) is locked, then linked
// to its name, so that no sweep can take it for a leftover. Where the file system has no unnamed
// files, it is created exclusively (O_EXCL also refuses a symlink planted at the name) and locked
// at once.
TTemporaryFile TTemporaryFile::Create(const AnsiString& target, uint32_t mode)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString stem = prefix + TemporaryStem(target.substr(prefix.size()));
    TTemporaryFile temp;
    if (TFd unnamed(CallFails(TSysCall::Create)
                        ? -1
                        : open(FolderOf(prefix), O_WRONLY | O_TMPFILE | O_CLOEXEC,
                               static_cast<mode_t>(mode)));
        unnamed.Valid()) {
        LockHeld(unnamed);
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", FdOf(unnamed));
        for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
            temp.Path = stem + RandomTemporarySuffix();
            if (!CallFails(TSysCall::Link) &&
                linkat(AT_FDCWD, self, AT_FDCWD, temp.Path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp.File = std::move(unnamed);
                return temp;
            }
            if (errno != EEXIST)
                break;
        }
    }
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        temp.Path = stem + RandomTemporarySuffix();
        TFd fd(CallFails(TSysCall::Create)
                   ? -1
                   : open(temp.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                          static_cast<mode_t>(mode)));
        if (fd.Valid()) {
            LockHeld(fd);
            temp.File = std::move(fd);
            return temp;
        }
        if (errno != EEXIST)
            break;
    }
    temp.Error = LastSysError("create");
    return temp;
}

TSysError TTemporaryFile::PlaceAt(const AnsiString& path, bool exclusive)
{
    if (!exclusive) {
        if (CallFails(TSysCall::Rename) || rename(Path.c_str(), path.c_str()) != 0)
            return LastSysError("rename");
        FPlaced = true;
        return {};
    }
    if (!CallFails(TSysCall::Rename) &&
        renameat2(AT_FDCWD, Path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        FPlaced = true;
        return {};
    }
    // Where the file system has no such rename, a hard link does the same and the temporary name
    // then goes with the temporary.
    if (errno != EINVAL && errno != ENOSYS)
        return LastSysError("rename");
    if (CallFails(TSysCall::Link) || linkat(AT_FDCWD, Path.c_str(), AT_FDCWD, path.c_str(), 0) != 0)
        return LastSysError("rename");
    return {};
}

// A writer holds a lock on its temporary file from its creation to its rename, so one that can
// be locked here belongs to no live writer.
void SweepTemporaries(const AnsiString& target)
{
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString stem = TemporaryStem(target.substr(prefix.size()));
    const TDir dir(opendir(FolderOf(prefix)));
    if (!dir)
        return;
    while (const dirent* e = readdir(dir.get())) {
        if (!IsTemporaryOf(e->d_name, stem))
            continue;
        const AnsiString leftover = prefix + e->d_name;
        const TFd fd(
            open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held, named;
        if (fd.Valid() && fstat(FdOf(fd), &held) == 0 && S_ISREG(held.st_mode) &&
            flock(FdOf(fd), LOCK_EX | LOCK_NB) == 0 && lstat(leftover.c_str(), &named) == 0 &&
            SameFile(held, named))
            unlink(leftover.c_str());
    }
}
