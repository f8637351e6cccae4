// The door on POSIX: a socket of this user's alone in the runtime folder, reached through the
// folder where the path is too long for a socket's address, and a knock from another user is
// dropped even where it reaches the socket.
#include "appdoortest.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path gRuntimeDir;

void UseRuntimeDir(const std::string& name)
{
    std::string tmpl = fs::temp_directory_path() / name;
    gRuntimeDir = mkdtemp(tmpl.data());
    setenv("XDG_RUNTIME_DIR", gRuntimeDir.c_str(), 1);
}

} // namespace

void MakeDoorPlace() { UseRuntimeDir("appdoor-test-XXXXXX"); }

void ClearDoorPlace() { fs::remove_all(gRuntimeDir); }

bool SomethingWaits(TAppDoor door, int ms)
{
    pollfd p{static_cast<int>(door), POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

std::string Peer(const std::vector<std::string>& pieces, int gapMs)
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
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    std::string back;
    char c;
    while (recv(fd, &c, 1, 0) == 1)
        back += c;
    close(fd);
    return back;
}

namespace {

TEST_F(AppDoorTest, TheDoorIsASocketOfThisUsersAlone)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    struct stat st;
    ASSERT_EQ(lstat(AppDoorPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppDoorTest, AnotherUsersKnockIsDroppedEvenWhereItReachesTheDoor)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to knock as the user nobody";
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    // Opened wide, so that only the check of the peer's user stands between nobody and the door.
    chmod(gRuntimeDir.c_str(), 0777);
    chmod(AppDoorPath().c_str(), 0666);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(Peer({"qfedit: to the front\n"}) == "" ? 0 : 1);
    }
    EXPECT_EQ(Take(), std::make_pair(false, false));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "nobody got an answer, or no door";
}

TEST_F(AppDoorTest, ARuntimeFolderWithALongPathStillHasADoor)
{
    ClearDoorPlace();
    UseRuntimeDir(std::string(90, 'r') + "-XXXXXX");
    ASSERT_GT(AppDoorPath().size(), sizeof(sockaddr_un::sun_path));
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    EXPECT_TRUE(fs::is_socket(AppDoorPath()));
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

} // namespace
