// The single-instance marker and the running copy's door on Windows: a mutex that some other
// program calls "AppMutex" stops nothing, one of this program's name does; the pipe is this
// user's alone, and a pipe of its name made by another first is no door. (Wine has one user, so
// a knock from another user cannot be made here.)
#include "appdoortest.h"
#include "rtl/applock.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

// A pipe needs no place of the test's own: its name is the user's and the session's.
void MakeDoorPlace() {}

void ClearDoorPlace() {}

bool SomethingWaits(TAppDoor door, int ms)
{
    return WaitForSingleObject(reinterpret_cast<HANDLE>(door), static_cast<DWORD>(ms)) ==
           WAIT_OBJECT_0;
}

std::string Peer(const std::vector<std::string>& pieces, int gapMs)
{
    const HANDLE pipe = CreateFileW(Wide(AppDoorPath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return "no door";
    DWORD n = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            Sleep(static_cast<DWORD>(gapMs));
        WriteFile(pipe, pieces[i].data(), static_cast<DWORD>(pieces[i].size()), &n, nullptr);
    }
    std::string back;
    char c;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1)
        back += c;
    CloseHandle(pipe);
    return back;
}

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

TEST_F(AppDoorTest, ThePipeIsThisUsersAlone)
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

TEST_F(AppDoorTest, APipeOfItsNameMadeByAnotherFirstIsNoDoor)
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

} // namespace
