// The help viewer on POSIX: a shell script stands in for it, and a forked owner is killed while
// its viewer runs.
#include "viewerlinktest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gone, or a zombie that nobody has reaped yet.
bool Gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return text.empty() || text.substr(text.rfind(") ") + 2, 1) == "Z";
}

} // namespace

std::string StandInViewer(const fs::path& dir)
{
    const fs::path viewer = dir / "viewer";
    std::ofstream(viewer) << "#!/bin/sh\n"
                          << "d='" << dir.string() << "'\n"
                          << "ls -l /proc/$$/fd > \"$d/fds.$$\"\n"
                          << "echo \"$$ $*\" >> \"$d/starts\"\n"
                          << "while read line; do echo \"$line\" >> \"$d/lines\"; done\n"
                          << "[ -d \"$d\" ] && echo \"$$\" >> \"$d/ended\"\n";
    fs::permissions(viewer, fs::perms::owner_all);
    return viewer.string();
}

unsigned long ThisProcessId() { return static_cast<unsigned long>(getpid()); }

void EndProcess(unsigned long pid)
{
    kill(static_cast<pid_t>(pid), SIGKILL);
    for (int i = 0; i < 500 && !Gone(static_cast<pid_t>(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

TEST_F(ViewerLinkTest, TheViewerEndsWithItsOwnerAndHoldsNoneOfItsFiles)
{
    const std::string file = File("owner.HLP");
    // A descriptor the owner leaves open across exec: the viewer must not get it.
    const std::string marker = File("marker");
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
    const pid_t pid = std::stoi(WaitLines("starts", 1));
    EXPECT_EQ(WaitLines("ended", 1), std::to_string(pid) + "\n") << "the viewer outlived its owner";
    const std::string fds = Read("fds." + std::to_string(pid));
    EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
    EXPECT_NE(fds.find("socket:"), std::string::npos) << fds;
}

} // namespace
