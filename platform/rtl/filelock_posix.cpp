#include "rtl/filelock.h"

#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

void (*LockCheckpoint)(const char* path) = nullptr;

namespace {

// A writer that keeps renaming new files into place could make a locker chase it for ever.
constexpr int MaxLockHops = 100;

} // namespace

TFileLock::TLockResult TFileLock::TryLock(const AnsiString& path)
{
    Unlock();
    for (int hop = 0; hop < MaxLockHops; ++hop) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return errno == ENOENT ? TLockResult{Missing, {}}
                                   : TLockResult{Failed, LastSysError("open")};
        if (!S_ISREG(st.st_mode))
            return {Failed, S_ISDIR(st.st_mode) ? SysError("open", EISDIR)
                                                : ProgramError("open", NotRegularFile)};
        TFd fd(CallFails(TSysCall::Open)
                   ? -1
                   : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == ENOENT)
                continue;
            return {Failed, LastSysError("open")};
        }
        if (fstat(FdOf(fd), &st) != 0)
            return {Failed, LastSysError("stat")};
        if (!S_ISREG(st.st_mode))
            return {Failed, ProgramError("open", NotRegularFile)};
        if (LockCheckpoint)
            LockCheckpoint(path.c_str());
        // A file system that keeps no flocks cannot keep writers apart; the file is written as
        // it was before there were locks, rather than not at all. Any other error fails.
        if (CallFails(TSysCall::Lock) || flock(FdOf(fd), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return {Busy, SysError("lock", EWOULDBLOCK)};
            const TSysError error = LastSysError("lock");
            if (!LocksUnsupported(error))
                return {Failed, error};
        }
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && SameFile(st, named)) {
            FFile = std::move(fd);
            return {Locked, {}};
        }
    }
    return {Busy, SysError("lock", EWOULDBLOCK)};
}
