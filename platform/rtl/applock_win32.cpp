#include "rtl/applock.h"

#include "rtl/win32user.h"

namespace {

HANDLE gMutex = nullptr;

// In the session's own namespace and named after the program and the user: a mutex that any
// other program calls plainly "AppMutex" (a common name) never stops this one, and another user
// in the same session (a "run as") has a marker of their own.
std::wstring MutexName()
{
    const std::wstring sid = ThisUserSid();
    return L"Local\\qfedit." + (sid.empty() ? std::wstring() : sid + L".") + L"AppMutex";
}

} // namespace

AnsiString AppLockPath()
{
    const std::wstring name = MutexName();
    return Narrow(name.c_str(), name.size());
}

// A mutex of the name made by another copy exists already: ERROR_ALREADY_EXISTS, with a handle
// to that one, which is let go again.
TAppLock AcquireAppLock()
{
    if (gMutex)
        return TAppLock::Acquired;
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, MutexName().c_str());
    if (!mutex)
        return TAppLock::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return TAppLock::HeldElsewhere;
    }
    gMutex = mutex;
    return TAppLock::Acquired;
}
