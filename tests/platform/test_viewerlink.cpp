// One viewer per help file takes the later requests for that file, and a viewer that has gone is
// started anew.
#include "viewerlinktest.h"

namespace {

TEST_F(ViewerLinkTest, OneViewerPerHelpFileTakesTheLaterRequests)
{
    const std::string a = File("a.HLP"), b = File("b b.HLP");
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    const std::string first = WaitLines("starts", 1);
    EXPECT_NE(first.find(" --owner " + a + " 1\n"), std::string::npos) << first;
    // The repeated 1 must reach the running viewer too: a request for what it was already given is
    // still sent.
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    ASSERT_TRUE(ShowInViewer(viewer, a, 5));
    // Only two lines, since the very first 1 came as a start argument and not over the channel.
    EXPECT_EQ(WaitLines("lines", 2), "1\n5\n");
    ASSERT_TRUE(ShowInViewer(viewer, b, 12));
    const std::string both = WaitLines("starts", 2);
    EXPECT_NE(both.find(" --owner " + b + " 12\n"), std::string::npos) << both;
    // The 12 went with the second start, so nothing was added here.
    EXPECT_EQ(Read("lines"), "1\n5\n");
}

TEST_F(ViewerLinkTest, AViewerEndedInTheMeantimeIsStartedAgain)
{
    const std::string file = File("closed.HLP");
    ASSERT_TRUE(ShowInViewer(viewer, file, 1));
    // The line begins with the process id, and stoul stops at the space after it.
    EndProcess(std::stoul(WaitLines("starts", 1)));
    ASSERT_TRUE(ShowInViewer(viewer, file, 3));
    const std::string starts = WaitLines("starts", 2);
    // Two starts: the request for 3 made a new process.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 2) << starts;
    EXPECT_NE(starts.find(" --owner " + file + " 3\n"), std::string::npos) << starts;
}

} // namespace
