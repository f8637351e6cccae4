#include "rtl/filelock.h"

#include "rtl/fileread.h"
#include "rtl/filestamp.h"
#include "rtl/win32file.h"

namespace {

// A writer that keeps replacing the file could make a locker chase it for ever.
constexpr int MaxLockHops = 100;

// The lock is of one byte far past the data (LockFarByte in win32file.h).

bool LockOnce(const TFd& file, DWORD& error)
{
    if (LockFarByte(HandleOf(file)))
        return true;
    error = GetLastError();
    return false;
}

} // namespace

TFileLock::TLockResult TFileLock::TryLock(const AnsiString& path)
{
    Unlock();
    for (int hop = 0; hop < MaxLockHops; ++hop) {
        const DWORD attributes = SettledAttributesOf(path);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return IsMissing(GetLastError()) ? TLockResult{Missing, {}}
                                             : TLockResult{Failed, LastSysError("open")};
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return {Failed, NotAFileError(attributes)};
        TFd file = OwnHandle(OpenShared(path, GENERIC_READ, OPEN_EXISTING));
        if (!file.Valid()) {
            if (IsMissing(GetLastError()))
                continue;
            return {Failed, LastSysError("open")};
        }
        const TSysError notRegular = CheckRegularFile(file);
        if (notRegular.Failed())
            return {Failed, notRegular};
        // A file system that keeps no locks cannot keep writers apart; the file is written as it
        // was before there were locks, rather than not at all.
        DWORD error = 0;
        if (!LockOnce(file, error) && error == ERROR_LOCK_VIOLATION)
            return {Busy, SysError("lock", ERROR_LOCK_VIOLATION)};
        const TFd named = OwnHandle(OpenShared(path, 0, OPEN_EXISTING));
        if (named.Valid() && StampOf(named, 0).Id == StampOf(file, 0).Id) {
            FFile = std::move(file);
            return {Locked, {}};
        }
    }
    return {Busy, SysError("lock", ERROR_LOCK_VIOLATION)};
}
