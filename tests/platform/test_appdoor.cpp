// The running copy's door: a later start's knock is taken and answered; anything else that
// reaches the door (another user, a wrong line, a silent peer) is dropped without an answer.
#include "rtl/appdoor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct AppDoorTest : ::testing::Test {
    fs::path dir;
    int door = -1;
    void SetUp() override { UseRuntimeDir("appdoor-test-XXXXXX"); }
    void TearDown() override
    {
        if (door >= 0)
            close(door);
        fs::remove_all(dir);
    }
    void UseRuntimeDir(const std::string& name)
    {
        std::string tmpl = fs::temp_directory_path() / name;
        dir = mkdtemp(tmpl.data());
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // Takes what waits at the door (after at most a second): whether it was a knock, and
    // whether the answer ran.
    std::pair<bool, bool> Take()
    {
        pollfd p{door, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 1000), 1) << "nothing came to the door";
        bool answered = false;
        const bool knock = TakeKnock(door, [&answered] { answered = true; });
        return {knock, answered};
    }
};

// A peer that connects to the door, writes `bytes` and reports what came back before the end.
std::string Peer(const std::string& bytes)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = AppDoorPath();
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "no door";
    }
    if (!bytes.empty())
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string back;
    char c;
    while (recv(fd, &c, 1, 0) == 1)
        back += c;
    close(fd);
    return back;
}

TEST_F(AppDoorTest, AKnockIsAnsweredAfterTheCopyHasActed)
{
    door = OpenAppDoor();
    ASSERT_GE(door, 0);
    struct stat st;
    ASSERT_EQ(lstat(AppDoorPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

TEST_F(AppDoorTest, AnythingButTheKnockIsDroppedUnanswered)
{
    door = OpenAppDoor();
    ASSERT_GE(door, 0);
    const char* const lines[] = {
        "", // a peer that says nothing
        "rm -rf ~\n",
        "qfedit: to the front\nand more\n",
        "qfedit: to the front", // no line end
        "QFEDIT: TO THE FRONT\n",
    };
    for (const char* line : lines) {
        auto peer = std::async(std::launch::async, Peer, std::string(line));
        EXPECT_EQ(Take(), std::make_pair(false, false)) << line;
        EXPECT_EQ(peer.get(), "") << line;
    }
    // The door still works after them.
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

TEST_F(AppDoorTest, AnotherUsersKnockIsDroppedEvenWhereItReachesTheDoor)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to knock as the user nobody";
    door = OpenAppDoor();
    ASSERT_GE(door, 0);
    // Opened wide, so that only the check of the peer's user stands between nobody and the door.
    chmod(dir.c_str(), 0777);
    chmod(AppDoorPath().c_str(), 0666);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(Peer("qfedit: to the front\n") == "" ? 0 : 1);
    }
    EXPECT_EQ(Take(), std::make_pair(false, false));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "nobody got an answer, or no door";
}

TEST_F(AppDoorTest, ADoorLeftByAnEndedCopyIsReplacedAndNoDoorIsNoAnswer)
{
    EXPECT_FALSE(KnockOnAppDoor());
    // A socket nobody listens on any longer, as a killed copy leaves it.
    {
        const int old = OpenAppDoor();
        ASSERT_GE(old, 0);
        close(old);
    }
    EXPECT_FALSE(KnockOnAppDoor());
    door = OpenAppDoor();
    ASSERT_GE(door, 0);
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

TEST_F(AppDoorTest, ARuntimeFolderWithALongPathStillHasADoor)
{
    fs::remove_all(dir);
    UseRuntimeDir(std::string(90, 'r') + "-XXXXXX");
    ASSERT_GT(AppDoorPath().size(), sizeof(sockaddr_un::sun_path));
    door = OpenAppDoor();
    ASSERT_GE(door, 0);
    EXPECT_TRUE(fs::is_socket(AppDoorPath()));
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

} // namespace
