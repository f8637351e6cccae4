// The running copy's door for a later start, beside the single-instance lock (rtl/applock.h). A
// later start that finds the lock held knocks; the copy that holds the lock brings its window to
// the front. Only this user reaches the door, and the far side's user is checked at each knock.
// A knock carries no request but itself: the one line the later start sends; anything else, a
// silent peer included, is dropped unread beyond a few bytes, and nothing a peer sends is ever
// used.
//
// On POSIX the door is a Unix socket next to the lock file, in the same private folder, owner-only,
// the peer's credentials checked. On Windows it is a named pipe of one instance that only this
// user may open, named after the user and the session, the client's process asked for its user;
// the knocking start lets the running copy take the foreground first (AllowSetForegroundWindow),
// since Windows lets only a program the user is working in bring a window forward.
#pragma once

#include "rtl/sysutils.h"

#include <cstdint>
#include <functional>

// An open door as an event loop watches it: on POSIX the listening socket's descriptor, which
// turns readable when a knock waits; on Windows an event object, set when a knocker has reached
// the pipe. NoAppDoor when there is none.
using TAppDoor = intptr_t;
constexpr TAppDoor NoAppDoor = -1;

// Opens the door; only the copy that holds the lock (AcquireAppLock() == Acquired) may, and it
// replaces the socket a copy that ended left behind. Nothing of it is inherited by a program the
// copy starts; NoAppDoor when no door can be made: the copy runs without one.
TAppDoor OpenAppDoor();
void CloseAppDoor(TAppDoor door);

// Takes one waiting knock from the open door: when it came from this user and said the knock's
// line, calls `answer` and then tells the knocker so, and returns true. Waits at most a moment
// for a peer that has connected but not yet written.
bool TakeKnock(TAppDoor door, const std::function<void()>& answer);

// Knocks on the door of the copy that holds the lock and waits (a second at most) until that
// copy has answered, so that what it does comes before what the caller does next; false when
// no door answers.
bool KnockOnAppDoor();

// The door's socket: the lock's path with ".door" appended; on Windows the pipe's name.
AnsiString AppDoorPath();
