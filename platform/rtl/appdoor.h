// The running copy's door for a later start, beside the single-instance lock (rtl/applock.h):
// a Unix socket next to the lock file, in the same private folder. A later start that finds
// the lock held knocks; the copy that holds the lock brings its window to the front. Only this
// user reaches the door: its folder and the socket are the owner's alone, and the peer's
// credentials are checked at each knock. A knock carries no request but itself: the one line
// the later start sends; anything else, a silent peer included, is dropped unread beyond a
// few bytes, and nothing a peer sends is ever used.
#pragma once

#include "rtl/sysutils.h"

#include <functional>

// Opens the door; only the copy that holds the lock (AcquireAppLock() == Acquired) may, and it
// replaces the socket a copy that ended left behind. The descriptor is non-blocking and
// close-on-exec; -1 when no door can be made: the copy runs without one.
int OpenAppDoor();

// Takes one waiting knock from the open door: when it came from this user and said the knock's
// line, calls `answer` and then tells the knocker so, and returns true. Waits at most a moment
// for a peer that has connected but not yet written.
bool TakeKnock(int door, const std::function<void()>& answer);

// Knocks on the door of the copy that holds the lock and waits (a second at most) until that
// copy has answered, so that what it does comes before what the caller does next; false when
// no door answers.
bool KnockOnAppDoor();

// The door's socket: the lock's path with ".door" appended.
AnsiString AppDoorPath();
