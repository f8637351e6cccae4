// The single-instance marker: a lock file named AppMutex, held with flock for the life of the
// process (on Windows the session's mutex of that name). The kernel drops the lock when the
// process ends, however it ends, and two copies started at the same moment cannot both take it.
// The file (the mutex) is not inherited, so a program started from the editor (the help viewer)
// does not keep the lock after it.
#pragma once

#include "rtl/sysutils.h"

enum class TAppLock {
    Acquired,      // this process holds the lock now
    HeldElsewhere, // another process holds it: another copy runs
    Unavailable,   // no lock file could be made; the program runs without the marker
};

// Takes the lock once for the rest of the process; later calls return Acquired again.
TAppLock AcquireAppLock();

// $XDG_RUNTIME_DIR/AppMutex, else /tmp/qfedit-<uid>/AppMutex; on Windows the mutex's name.
AnsiString AppLockPath();
