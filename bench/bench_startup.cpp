// Start-up to the first complete frame of the main menu and of the grid on a save, against
// bare Qt window programs, under an Xvfb and a session bus of its own. Each run starts a fresh
// process and takes the time from its start until the last frame it draws before it falls
// still (the X server's damage reports: a window's first report comes with the first part of
// the first frame put on the screen, and a program that lays itself out again after showing
// draws again; the last report before a quiet spell is the frame that shows everything), then
// the peak resident memory the process reached until then. The time of the first report
// stands beside it. The floors are the same bare window with one Japanese label in the main
// menu's face, which pays the font set-up that every Japanese window pays, and without any
// text. The programs run with settings and runtime folders of their own, so no placement of
// a user is read and no lock of a running copy is met; each is killed once it has drawn, so
// it writes nothing but the grid's note of the folder it opened, in those folders.
#include "process.h"
#include "ratio.h"
#include "savefixture.h"
#include "scratch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

Display* TheDisplay = nullptr;
int DamageEventBase = 0;
constexpr double PaintTimeoutSeconds = 30;
// A program that has drawn nothing for this long has drawn its frame; the programs measured
// blink no cursor and animate nothing.
constexpr double QuietSeconds = 0.4;

// Starts a server that reports on a pipe, given to it as a file descriptor, when it is ready
// (Xvfb its display number, dbus-daemon its address) and returns that first line.
pid_t StartReporting(
    const std::function<std::vector<std::string>(const std::string& fd)>& argvWithFd,
    std::string& line)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::vector<std::string> argv = argvWithFd(std::to_string(fds[1]));
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Its complaints about limits it may not raise are no failure; the missing line is.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (line.empty())
        throw std::runtime_error(argv[0] + " did not start (is it installed?)");
    return pid;
}

// An X error here is a window that went away before its damage report was asked for (the
// process of the run before, killed); it is no reason to stop.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct TStart {
    double seconds = -1; // until the complete frame; -1 when nothing was drawn
    double firstPaintMs = 0;
    double mapToPaintMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

// Asks for a damage report of every top-level window as it is created, and waits until the
// program has drawn and then stayed still for QuietSeconds. A window's background is never
// painted by the server (Qt sets none), so every report is the program's own drawing. Each
// report is acknowledged (the damage subtracted), so that the next drawing reports again.
bool WaitForCompleteFrame(std::chrono::steady_clock::time_point start, TStart& result)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const int fd = ConnectionNumber(TheDisplay);
    Clock::time_point mapped{}, first{}, last{};
    for (;;) {
        while (XPending(TheDisplay) > 0) {
            XEvent e;
            XNextEvent(TheDisplay, &e);
            if (e.type == CreateNotify && !e.xcreatewindow.override_redirect) {
                XDamageCreate(TheDisplay, e.xcreatewindow.window, XDamageReportNonEmpty);
                XFlush(TheDisplay);
            } else if (e.type == MapNotify && mapped == Clock::time_point{}) {
                mapped = Clock::now();
            } else if (e.type == DamageEventBase + XDamageNotify) {
                last = Clock::now();
                if (first == Clock::time_point{})
                    first = last;
                XDamageSubtract(TheDisplay, reinterpret_cast<XDamageNotifyEvent&>(e).damage, None,
                                None);
                XFlush(TheDisplay);
            }
        }
        const Clock::time_point now = Clock::now();
        if (first != Clock::time_point{} && since(last, now) >= QuietSeconds) {
            result.seconds = since(start, last);
            result.firstPaintMs = since(start, first) * 1e3;
            if (mapped != Clock::time_point{})
                result.mapToPaintMs = since(mapped, last) * 1e3;
            return true;
        }
        const double left = first != Clock::time_point{} ? QuietSeconds - since(last, now)
                                                         : PaintTimeoutSeconds - since(start, now);
        if (left <= 0)
            return false;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{static_cast<time_t>(left), static_cast<suseconds_t>((left - int(left)) * 1e6)};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
}

TStart StartOnce(const std::vector<std::string>& argv)
{
    TStart result;
    XSync(TheDisplay, True);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = benchprocess::Spawn(argv);
    WaitForCompleteFrame(start, result);
    kill(pid, SIGKILL);
    const benchprocess::TExit exit = benchprocess::Reap(pid);
    result.cpuMs = exit.CpuMs;
    result.peakMiB = exit.PeakMiB;
    return result;
}

void Start(benchmark::State& state, const std::vector<std::string>& argv)
{
    TStart run;
    for (auto _ : state) {
        run = StartOnce(argv);
        if (run.seconds < 0) {
            state.SkipWithError("nothing was drawn");
            break;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["first_paint_ms"] = run.firstPaintMs;
    state.counters["map_to_paint_ms"] = run.mapToPaintMs;
    state.counters["cpu_ms"] = run.cpuMs;
}

void BM_StartBareWindow(benchmark::State& state) { Start(state, {BARE_WINDOW}); }
void BM_StartLabelWindow(benchmark::State& state) { Start(state, {BARE_WINDOW, "--label"}); }
void BM_StartMainMenu(benchmark::State& state) { Start(state, {QFEDIT}); }
std::string GridSave; // a generated save, written in main
void BM_StartGrid(benchmark::State& state) { Start(state, {QFGRID, GridSave}); }

// One start a repetition, so that the median is the median of the starts.
void OneStart(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_StartBareWindow)->Apply(OneStart);
BENCHMARK(BM_StartLabelWindow)->Apply(OneStart);
BENCHMARK(BM_StartMainMenu)->Apply(OneStart);
BENCHMARK(BM_StartGrid)->Apply(OneStart);

} // namespace

int main(int argc, char** argv)
{
    std::string display, bus;
    const pid_t xvfb = StartReporting(
        [](const std::string& fd) -> std::vector<std::string> {
            return {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        },
        display);
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // Without a session bus every Qt program waits for one in vain at its start.
    const pid_t dbus = StartReporting(
        [](const std::string& fd) -> std::vector<std::string> {
            return {"dbus-daemon", "--session", "--nofork", "--print-address=" + fd};
        },
        bus);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    const benchscratch::TScratchFolder scratch("qfbench-startup");
    if (scratch.Path.empty())
        return 1;
    const fs::path home = scratch.Path;
    fs::create_directories(home / "config");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    GridSave = (home / "User1.qf").string();
    if (!savefixture::WriteFixtureSave(GridSave))
        return 1;

    TheDisplay = XOpenDisplay(nullptr);
    int damageErrorBase = 0;
    if (!TheDisplay || !XDamageQueryExtension(TheDisplay, &DamageEventBase, &damageErrorBase)) {
        std::fprintf(stderr, "cannot open the Xvfb display with its damage extension\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXError);
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), SubstructureNotifyMask);
    // The first start of each fills the caches (fonts, libraries) that every later one finds.
    for (const std::vector<std::string>& program : {std::vector<std::string>{BARE_WINDOW},
                                                    {BARE_WINDOW, "--label"},
                                                    {QFEDIT},
                                                    {QFGRID, GridSave}})
        StartOnce(program);

    const int status = benchratio::RunWithRatios(
        argc, argv,
        {{"main menu / label window:", "BM_StartMainMenu", "BM_StartLabelWindow"},
         {"main menu / bare window:", "BM_StartMainMenu", "BM_StartBareWindow"},
         {"grid on a save / label window:", "BM_StartGrid", "BM_StartLabelWindow"},
         {"first paint, main menu / label window:", "BM_StartMainMenu", "BM_StartLabelWindow",
          "first_paint_ms"},
         {"first paint, grid / label window:", "BM_StartGrid", "BM_StartLabelWindow",
          "first_paint_ms"},
         {"processor time, grid / label window:", "BM_StartGrid", "BM_StartLabelWindow", "cpu_ms"},
         {"processor time, main menu / label window:", "BM_StartMainMenu", "BM_StartLabelWindow",
          "cpu_ms"},
         {"peak memory, main menu / label window:", "BM_StartMainMenu", "BM_StartLabelWindow",
          "peak_MiB"},
         {"peak memory, main menu / bare window:", "BM_StartMainMenu", "BM_StartBareWindow",
          "peak_MiB"}});
    XCloseDisplay(TheDisplay);
    for (const pid_t server : {dbus, xvfb}) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}
