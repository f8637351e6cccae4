// Runs another program as a benchmark's subject: started with its output thrown away (or sent
// to a pipe), waited for, and measured by the kernel (its peak resident memory).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchprocess {

// Standard output goes to output, or nowhere when it is -1; standard error goes nowhere.
inline pid_t Spawn(const std::vector<std::string>& argv, int output = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(output >= 0 ? output : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

struct TExit {
    int Status = -1; // the exit code, or -1 when it did not exit by itself
    double Seconds = 0;
    double CpuMs = 0; // user and system time
    double PeakMiB = 0;
};

// Waits for a process of Spawn. Its peak memory includes the spawning process's, which it
// carried until its exec: right for a program larger than the benchmark, wrong for a small one.
inline TExit Reap(pid_t pid)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0,
            ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Runs argv through measured_run (at launcher), which times it and takes its own peak memory.
inline TExit Measure(const std::string& launcher, const std::vector<std::string>& argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> full{launcher};
    full.insert(full.end(), argv.begin(), argv.end());
    const pid_t pid = Spawn(full, fds[1]);
    close(fds[1]);
    std::string line;
    char buffer[128];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    TExit result;
    long peakKiB = 0;
    if (std::sscanf(line.c_str(), "%d %lf %ld", &result.Status, &result.Seconds, &peakKiB) != 3)
        result.Status = -1;
    result.PeakMiB = static_cast<double>(peakKiB) / 1024.0;
    return result;
}

} // namespace benchprocess
