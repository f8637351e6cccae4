/*
 * Picks the lock's path from the environment, checks the folder if it is the one under /tmp, then
 * opens the file and tries flock without waiting. Success leaves the descriptor in gLockFd. It
 * stays open, since closing it would drop the lock.
 */
#include "rtl/applock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HasRuntimeDir()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value counts as unset.
    return runtime && runtime[0] == '/';
}

// The per-user folder under /tmp must be ours and private; anything else there (another
// user's folder, a symlink) is not used.
bool PrivateFolder(const AnsiString& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat shows a symlink as itself, so S_ISDIR refuses it; mode 0750 fails too, since 0750 &
    // 077 is 050.
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

int gLockFd = -1;

} // namespace

AnsiString AppLockPath()
{
    if (HasRuntimeDir())
        return AnsiString(std::getenv("XDG_RUNTIME_DIR")) + "/AppMutex";
    return "/tmp/qfedit-" + IntToStr(getuid()) + "/AppMutex";
}

TAppLock AcquireAppLock()
{
    if (gLockFd >= 0)
        return TAppLock::Acquired;
    const AnsiString path = AppLockPath();
    const AnsiString dir = path.substr(0, path.find_last_of('/'));
    if (!HasRuntimeDir() && !PrivateFolder(dir))
        return TAppLock::Unavailable;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return TAppLock::Unavailable;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Only EWOULDBLOCK means the lock is taken; other errors say nothing about another copy.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? TAppLock::HeldElsewhere : TAppLock::Unavailable;
    }
    gLockFd = fd;
    return TAppLock::Acquired;
}
