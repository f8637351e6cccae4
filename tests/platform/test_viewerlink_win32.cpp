// The help viewer on Windows: viewer_probe_win32 stands in for it, and a stand-in editor
// (owner_probe_win32) is ended while its viewer runs.
#include "viewerlinktest.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// The probes are built beside this test.
fs::path Beside(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}

} // namespace

std::string StandInViewer(const fs::path&) { return Beside(L"viewer_probe_win32.exe").u8string(); }

unsigned long ThisProcessId() { return GetCurrentProcessId(); }

void EndProcess(unsigned long pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

namespace {

TEST_F(ViewerLinkTest, TheViewerEndsWithItsOwnerAndHoldsNoneOfItsHandles)
{
    const fs::path marker = dir / "marker";
    std::wstring commandLine = L"owner_probe \"" + fs::u8path(viewer).wstring() + L"\" \"" +
                               (dir / "owner.HLP").wstring() + L"\" \"" + marker.wstring() + L"\"";
    const std::wstring owner = Beside(L"owner_probe_win32.exe").wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(owner.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    const std::string ready = WaitLines("ready", 1);
    const std::string starts = WaitLines("starts", 1);
    // The owner has closed the marker: only a viewer that inherited it could hold it still.
    const HANDLE held =
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE) << "the viewer holds a handle of its owner's";
    CloseHandle(held);
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    ASSERT_EQ(ready, "ready\n");
    EXPECT_EQ(WaitLines("ended", 1), std::to_string(std::stoul(starts)) + "\n")
        << "the viewer outlived its owner";
}

} // namespace
