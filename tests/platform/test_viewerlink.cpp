// The editor's side of its help viewers, with a stand-in viewer (a shell script) that records
// its starts, the lines it is sent, the descriptors it holds, and its end.
#include "helplink/viewerlink.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct ViewerLinkTest : ::testing::Test {
    testfiles::TTempDir dir;
    const std::string viewer = dir / "viewer";

    void SetUp() override
    {
        std::ofstream(viewer) << "#!/bin/sh\n"
                              << "d=" << dir.Path() << "\n"
                              << "ls -l /proc/$$/fd > \"$d/fds.$$\"\n"
                              << "echo \"$$ $*\" >> \"$d/starts\"\n"
                              << "while read line; do echo \"$line\" >> \"$d/lines\"; done\n"
                              << "[ -d \"$d\" ] && echo \"$$\" >> \"$d/ended\"\n";
        fs::permissions(viewer, fs::perms::owner_all);
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir / name);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits (a few seconds at most) until the file holds `lines` lines, and returns it.
    std::string WaitLines(const std::string& name, size_t lines) const
    {
        std::string text;
        for (int i = 0; i < 500; ++i) {
            text = Read(name);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
    pid_t FirstPid(const std::string& starts) const { return std::stoi(starts); }
};

bool Gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return text.empty() || text.substr(text.rfind(") ") + 2, 1) == "Z";
}

} // namespace

TEST_F(ViewerLinkTest, OneViewerPerHelpFileTakesTheLaterRequests)
{
    const std::string a = dir / "a.HLP", b = dir / "b.HLP";
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    const std::string first = WaitLines("starts", 1);
    EXPECT_NE(first.find(" --owner " + a + " 1\n"), std::string::npos) << first;
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    ASSERT_TRUE(ShowInViewer(viewer, a, 5));
    EXPECT_EQ(WaitLines("lines", 2), "1\n5\n");
    ASSERT_TRUE(ShowInViewer(viewer, b, 1));
    const std::string both = WaitLines("starts", 2);
    EXPECT_NE(both.find(" --owner " + b + " 1\n"), std::string::npos) << both;
    EXPECT_EQ(Read("lines"), "1\n5\n");
}

TEST_F(ViewerLinkTest, AViewerClosedInTheMeantimeIsStartedAgain)
{
    const std::string file = dir / "closed.HLP";
    ASSERT_TRUE(ShowInViewer(viewer, file, 1));
    const pid_t pid = FirstPid(WaitLines("starts", 1));
    kill(pid, SIGKILL);
    for (int i = 0; i < 500 && !Gone(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ShowInViewer(viewer, file, 1));
    const std::string starts = WaitLines("starts", 2);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 2) << starts;
}

TEST_F(ViewerLinkTest, TheViewerEndsWithItsOwnerAndHoldsNoneOfItsFiles)
{
    const std::string file = dir / "owner.HLP";
    // A descriptor the owner leaves open across exec: the viewer must not get it.
    const std::string marker = dir / "marker";
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        open(marker.c_str(), O_WRONLY | O_CREAT, 0600);
        ShowInViewer(viewer, file, 1);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(owner, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const pid_t pid = FirstPid(WaitLines("starts", 1));
    EXPECT_EQ(WaitLines("ended", 1), std::to_string(pid) + "\n") << "the viewer outlived its owner";
    const std::string fds = Read("fds." + std::to_string(pid));
    EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
    EXPECT_NE(fds.find("socket:"), std::string::npos) << fds;
}
