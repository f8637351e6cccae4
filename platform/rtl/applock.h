// The single-instance marker: a lock file named AppMutex, held with flock for the life of the
// process. The kernel drops the lock when the process ends, however it ends, and two copies
// started at the same moment cannot both take it. The file is opened close-on-exec, so a
// program started from the editor (the help viewer) does not keep the lock after it.
#pragma once

#include "rtl/sysutils.h"

enum class TAppLock {
    Acquired,      // this process holds the lock now
    HeldElsewhere, // another process holds it: another copy runs
    Unavailable,   // no lock file could be made; the program runs without the marker
};

// Takes the lock once for the rest of the process; later calls return Acquired again.
TAppLock AcquireAppLock();

// $XDG_RUNTIME_DIR/AppMutex, else /tmp/qfedit-<uid>/AppMutex.
AnsiString AppLockPath();
