// The lock that keeps the writers of one save apart.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <functional>

// An exclusive lock on a file itself, held until Unlock or destruction; the system drops it when
// the process dies, so a crashed writer never leaves a save locked. Writers replace a save by
// renaming a new file over it, so after each lock the path is checked to still name the locked
// file; if another writer renamed its file into place meanwhile, that one is locked.
class TFileLock {
public:
    enum TStatus {
        Locked,
        Busy,    // another writer holds it (after the wait, when waiting)
        Missing, // nothing at the path
        Failed,  // not a regular file, or it cannot be opened; Error says why
    };
    using TLockResult = TResult<TStatus>;

    TFileLock() = default;
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // One attempt that never waits.
    TLockResult TryLock(const AnsiString& path);
    // Attempts until locked or timeoutMs have passed. Between attempts pause(elapsedMs) runs and
    // should return after about PollIntervalMs (a window keeps painting there); without pause
    // the thread sleeps that long.
    TLockResult Lock(const AnsiString& path, int timeoutMs,
                     const std::function<void(int elapsedMs)>& pause = {});
    void Unlock() { FFile.Close(); }

    bool Held() const { return FFile.Valid(); }
    // The locked file, open for reading.
    const TFd& File() const { return FFile; }

    static constexpr int PollIntervalMs = 50;

private:
    TFd FFile;
};
