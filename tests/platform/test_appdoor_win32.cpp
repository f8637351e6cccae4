// The single-instance marker and the running copy's door on Windows: a mutex that some other
// program calls "AppMutex" stops nothing, one of this program's name does; a knock on the door is
// taken and answered after the copy has acted, anything else that reaches the pipe is dropped
// unanswered, the pipe is this user's alone, and a pipe of its name made by another first is no
// door. (Wine has one user, so a knock from another user cannot be made here.)
#include "rtl/appdoor.h"
#include "rtl/applock.h"
#include "utf16/utf16.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <future>
#include <string>

namespace {

TEST(AppLockWin32Test, OnlyAMarkerOfThisProgramsNameStopsAStart)
{
    // Another program's marker of the plain name, and ours held by "another copy" (a handle of
    // this test's own, since the lock is taken once per process).
    const HANDLE common = CreateMutexW(nullptr, FALSE, L"AppMutex");
    ASSERT_NE(common, nullptr);
    const std::wstring ours = Wide(AppLockPath());
    const HANDLE other = CreateMutexW(nullptr, FALSE, ours.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(AcquireAppLock(), TAppLock::HeldElsewhere);
    CloseHandle(other);
    EXPECT_EQ(AcquireAppLock(), TAppLock::Acquired);
    // Held now: a later start finds it.
    const HANDLE later = CreateMutexW(nullptr, FALSE, ours.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(later);
    CloseHandle(common);
}

struct AppDoorWin32Test : ::testing::Test {
    TAppDoor door = NoAppDoor;
    void TearDown() override { CloseAppDoor(door); }

    // Takes what waits at the door (after at most a second): whether it was a knock, and whether
    // the answer ran.
    std::pair<bool, bool> Take()
    {
        EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(door), 1000), WAIT_OBJECT_0)
            << "nothing came to the door";
        bool answered = false;
        const bool knock = TakeKnock(door, [&answered] { answered = true; });
        return {knock, answered};
    }
};

// A client of the pipe that writes `bytes` and reports what came back before the end.
std::string Peer(const std::string& bytes)
{
    const HANDLE pipe = CreateFileW(Wide(AppDoorPath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return "no door";
    DWORD n = 0;
    if (!bytes.empty())
        WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    std::string back;
    char c;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1)
        back += c;
    CloseHandle(pipe);
    return back;
}

TEST_F(AppDoorWin32Test, AKnockIsAnsweredAfterTheCopyHasActedAgainAndAgain)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    for (int round = 0; round < 3; ++round) {
        auto knock = std::async(std::launch::async, KnockOnAppDoor);
        EXPECT_EQ(Take(), std::make_pair(true, true)) << round;
        EXPECT_TRUE(knock.get()) << round;
    }
    // Nothing is left waiting once the knocks are taken.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(door), 0),
              static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(AppDoorWin32Test, AnythingButTheKnockIsDroppedUnanswered)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    const char* const lines[] = {
        "", // a client that says nothing
        "del /s C:\\\n",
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

TEST_F(AppDoorWin32Test, ThePipeIsThisUsersAlone)
{
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    const HANDLE pipe = CreateFileW(Wide(AppDoorPath()).c_str(), READ_CONTROL, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(pipe);
    ASSERT_NE(acl, nullptr) << "a pipe without a list lets everyone in";
    ASSERT_EQ(acl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                         reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
    LocalFree(descriptor);
    // The look at the list reached the door too, and is no knock.
    EXPECT_EQ(Take(), std::make_pair(false, false));
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"); }

TEST_F(AppDoorWin32Test, APipeOfItsNameMadeByAnotherFirstIsNoDoor)
{
    const HANDLE squatter =
        CreateNamedPipeW(Wide(AppDoorPath()).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                         PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    door = OpenAppDoor();
    CloseHandle(squatter);
    if (door != NoAppDoor && UnderWine())
        GTEST_SKIP() << "Wine makes a pipe's first instance where another one stands already";
    EXPECT_EQ(door, NoAppDoor);
}

TEST_F(AppDoorWin32Test, NoDoorIsNoAnswerAndADoorOpensAnewOnceClosed)
{
    EXPECT_FALSE(KnockOnAppDoor());
    // As a later copy opens its own once the first has ended.
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    CloseAppDoor(door);
    EXPECT_FALSE(KnockOnAppDoor());
    door = OpenAppDoor();
    ASSERT_NE(door, NoAppDoor);
    auto knock = std::async(std::launch::async, KnockOnAppDoor);
    EXPECT_EQ(Take(), std::make_pair(true, true));
    EXPECT_TRUE(knock.get());
}

} // namespace
