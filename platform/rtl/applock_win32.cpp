#include "rtl/applock.h"

#include "rtl/win32file.h"

namespace {

constexpr wchar_t MutexName[] = L"AppMutex";
HANDLE gMutex = nullptr;

} // namespace

AnsiString AppLockPath() { return Narrow(MutexName, wcslen(MutexName)); }

// A mutex of the name made by another copy exists already: ERROR_ALREADY_EXISTS, with a handle
// to that one, which is let go again.
TAppLock AcquireAppLock()
{
    if (gMutex)
        return TAppLock::Acquired;
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, MutexName);
    if (!mutex)
        return TAppLock::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return TAppLock::HeldElsewhere;
    }
    gMutex = mutex;
    return TAppLock::Acquired;
}
