// The single-instance lock, across real processes (applock_probe).
#include "rtl/applock.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The path is a string macro that the build must define. Start joins it unquoted into a shell
// command, so it must hold no spaces.
std::string ProbePath() { return APPLOCK_PROBE; }

struct AppLockTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string tmpl = fs::temp_directory_path() / "applock-test-XXXXXX";
        dir = mkdtemp(tmpl.data());
        // The probes inherit this environment, so they and the test process meet at one lock in a
        // fresh folder.
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts a probe; its first output line is its result.
    FILE* Start(const std::string& args) { return popen((ProbePath() + " " + args).c_str(), "r"); }
    // Blocks until the probe prints a line, so on return its attempt at the lock is over. A second
    // call reads the next line; ended output gives an empty string.
    static std::string Result(FILE* p)
    {
        std::array<char, 64> line{};
        const bool got = fgets(line.data(), line.size(), p) != nullptr;
        std::string s = got ? line.data() : "";
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    std::string Run(const std::string& args)
    {
        FILE* p = Start(args);
        const std::string r = Result(p);
        pclose(p);
        return r;
    }
};

TEST_F(AppLockTest, ASecondProcessIsRefusedWhileTheFirstRunsAndAdmittedAfter)
{
    // Reading the result first proves the lock is taken before "try" starts; the 1500 ms must
    // outlast that second probe.
    FILE* first = Start("hold 1500");
    ASSERT_EQ(Result(first), "acquired");
    EXPECT_EQ(Run("try"), "held");
    pclose(first);
    EXPECT_EQ(Run("try"), "acquired");
    // The file stays after its holders have ended, so its presence alone does not mean the lock is
    // held.
    EXPECT_TRUE(fs::exists(dir / "AppMutex"));
}

TEST_F(AppLockTest, OfProcessesStartedAtOnceExactlyOneRuns)
{
    std::vector<FILE*> probes;
    for (int i = 0; i < 8; ++i)
        probes.push_back(Start("hold 1000"));
    int acquired = 0, held = 0;
    for (FILE* p : probes) {
        const std::string r = Result(p);
        acquired += r == "acquired";
        held += r == "held";
    }
    for (FILE* p : probes)
        pclose(p);
    // An "unavailable" probe adds to neither sum, so 1 and 7 account for all eight.
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(held, 7);
}

TEST_F(AppLockTest, AProgramStartedByTheRunningCopyDoesNotKeepTheLock)
{
    FILE* spawner = Start("spawn");
    EXPECT_EQ(Result(spawner), "acquired");
    const int child = std::atoi(Result(spawner).c_str());
    pclose(spawner);
    EXPECT_EQ(Run("try"), "acquired");
    // The child outlived its parent on purpose; the test ends it, so nothing stays running.
    ASSERT_GT(child, 0);
    // The check above matters here: missing output makes atoi give 0, and kill with 0 would signal
    // the test's own process group.
    EXPECT_EQ(kill(child, SIGTERM), 0);
}

TEST_F(AppLockTest, InThisProcessTheLockIsTakenOnce)
{
    // Asking again in the process that holds the lock is answered Acquired, not HeldElsewhere;
    // only the probe is refused.
    EXPECT_EQ(AcquireAppLock(), TAppLock::Acquired);
    EXPECT_EQ(AcquireAppLock(), TAppLock::Acquired);
    EXPECT_EQ(Run("try"), "held");
}

TEST(AppLockPath, LiesInTheRuntimeFolderElseInAPerUserTemporaryFolder)
{
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(AppLockPath(), "/run/user/1000/AppMutex");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(AppLockPath(), "/tmp/qfedit-" + std::to_string(getuid()) + "/AppMutex");
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(AppLockPath(), "/tmp/qfedit-" + std::to_string(getuid()) + "/AppMutex");
}

} // namespace
