// measured_run PROGRAM ARGS...: runs PROGRAM with its output thrown away and prints its exit
// status, its wall time in seconds and its peak resident memory in KiB. The kernel counts a
// process's memory from before its exec as well, so a program started straight from a large
// benchmark process would seem as large as that process; started from this small one, its peak
// is its own. Only the C library is used, to stay small.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: measured_run PROGRAM ARGS...\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
    std::printf("%d %.9f %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds,
                usage.ru_maxrss);
    return 0;
}
