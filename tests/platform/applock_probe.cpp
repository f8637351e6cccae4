// A separate process for the lock tests: takes the lock and prints what it got, then
//   try         ends at once
//   hold <ms>   keeps the lock that long
//   spawn       starts a long-running child (as the editor starts the help viewer), prints
//               its process id on a second line, and ends
#include "rtl/applock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const TAppLock result = AcquireAppLock();
    std::printf("%s\n", result == TAppLock::Acquired        ? "acquired"
                        : result == TAppLock::HeldElsewhere ? "held"
                                                            : "unavailable");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "hold") == 0 && argc > 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    if (std::strcmp(argv[1], "spawn") == 0) {
        // The probe ends only once its child has run the program (the exec closes the pipe),
        // so that a "try" after it never meets the lock a child still holds between fork and
        // exec.
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            // The child outlives this process, as a help viewer outlives the editor.
            freopen("/dev/null", "w", stdout);
            execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(started[1]);
        std::printf("%d\n", static_cast<int>(child));
        std::fflush(stdout);
        char byte;
        while (read(started[0], &byte, 1) < 0 && errno == EINTR) {}
    }
    return 0;
}
