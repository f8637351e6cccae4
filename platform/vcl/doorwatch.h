// The event loop's watch of the running copy's door (rtl/appdoor.h), for application.cpp. The
// system's part: doorwatch_posix.cpp watches the socket's descriptor for a read,
// doorwatch_win32.cpp the event the pipe's connect sets.
#pragma once

#include "rtl/appdoor.h"

#include <functional>

class QObject;

// Calls `knocked` from the event loop whenever something waits at the open door; the watch lives
// with `owner` and closes the door when it goes.
void WatchAppDoor(TAppDoor door, QObject* owner, const std::function<void()>& knocked);
