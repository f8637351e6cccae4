// Start-up to the first shown main menu, against a bare Qt window program, under an Xvfb of
// its own. Each run starts a fresh process and takes the time from its start until its first
// top-level window is mapped on the X server, then the peak resident memory the process
// reached until then; both are the medians of the runs. The program runs with settings and
// runtime folders of its own, so no placement of a user is read and no lock of a running copy
// is met; it is killed once its window is up, so it writes nothing.
#include "ratio.h"

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

Display* TheDisplay = nullptr;
constexpr double MapTimeoutSeconds = 30;

// Starts an Xvfb that picks its own display number and reports it when it is ready.
pid_t StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

// Waits for the next top-level window to be mapped; false after the timeout.
bool WaitForMap(std::chrono::steady_clock::time_point start)
{
    const int fd = ConnectionNumber(TheDisplay);
    for (;;) {
        while (XPending(TheDisplay) > 0) {
            XEvent e;
            XNextEvent(TheDisplay, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect)
                return true;
        }
        const double left = MapTimeoutSeconds
                            - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0)
            return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{static_cast<time_t>(left), 0};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
}

struct TStart {
    double seconds = -1; // -1 when no window came up
    double peakMiB = 0;
};

TStart StartOnce(const char* program)
{
    TStart result;
    XSync(TheDisplay, True);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (WaitForMap(start))
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

void Start(benchmark::State& state, const char* program)
{
    double peak = 0;
    for (auto _ : state) {
        const TStart run = StartOnce(program);
        if (run.seconds < 0) {
            state.SkipWithError("no window was shown");
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
}

void BM_StartBareWindow(benchmark::State& state) { Start(state, BARE_WINDOW); }
void BM_StartMainMenu(benchmark::State& state) { Start(state, QFEDIT); }

// One run a repetition, so that the median is the median of the runs.
BENCHMARK(BM_StartBareWindow)->UseManualTime()->Iterations(1)->Repetitions(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartMainMenu)->UseManualTime()->Iterations(1)->Repetitions(11)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const pid_t xvfb = StartXvfb();
    unsetenv("QT_QPA_PLATFORM");
    std::string pattern = (fs::temp_directory_path() / "qfbench-startup-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path home = pattern;
    fs::create_directories(home / "config");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);

    TheDisplay = XOpenDisplay(nullptr);
    if (!TheDisplay) {
        std::fprintf(stderr, "cannot open the Xvfb display\n");
        return 1;
    }
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), SubstructureNotifyMask);
    // The first start of each fills the caches (fonts, libraries) that every later one finds.
    StartOnce(BARE_WINDOW);
    StartOnce(QFEDIT);

    const int status = benchratio::RunWithRatios(
        argc, argv, {{"start-up to the main menu / bare window:", "BM_StartMainMenu", "BM_StartBareWindow"}});
    XCloseDisplay(TheDisplay);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    fs::remove_all(home);
    return status;
}
