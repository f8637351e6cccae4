/*
 * Repeats TryLock until it answers anything but Busy or the time is up, on a steady clock that
 * setting the system time cannot disturb.
 */
#include "rtl/filelock.h"

#include <chrono>
#include <thread>

TFileLock::TLockResult TFileLock::Lock(const AnsiString& path, int timeoutMs,
                                       const std::function<void(int)>& pause)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const TLockResult result = TryLock(path);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        // Checked after the attempt: a timeoutMs of 0 still tries once, and a long pause can
        // overrun the limit.
        if (result != Busy || elapsed.count() >= timeoutMs)
            return result;
        if (pause)
            pause(static_cast<int>(elapsed.count()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
    }
}
