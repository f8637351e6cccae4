// The editor's side of its help viewers on Windows, with a stand-in viewer (viewer_probe_win32)
// that records its starts, the lines it is sent and its end, in a folder with a Japanese name
// and a space; and a stand-in editor (owner_probe_win32) that is ended while its viewer runs.
#include "helplink/viewerlink.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The probes are built beside this test.
fs::path Beside(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}

struct ViewerLinkWin32Test : ::testing::Test {
    fs::path dir;
    const std::string viewer = Beside(L"viewer_probe_win32.exe").u8string();

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / fs::u8path(std::string("ヘルプ link ") + test->name() +
                                                     " " + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string File(const char* name) const { return (dir / name).u8string(); }
    std::string Read(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits (a few seconds at most) until the file holds `lines` lines, and returns it.
    std::string WaitLines(const char* name, size_t lines) const
    {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text = Read(name);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
};

void Terminate(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

} // namespace

TEST_F(ViewerLinkWin32Test, OneViewerPerHelpFileTakesTheLaterRequests)
{
    const std::string a = File("a.HLP"), b = File("b b.HLP");
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    const std::string first = WaitLines("starts", 1);
    EXPECT_NE(first.find(" --owner " + a + " 1\n"), std::string::npos) << first;
    ASSERT_TRUE(ShowInViewer(viewer, a, 1));
    ASSERT_TRUE(ShowInViewer(viewer, a, 5));
    EXPECT_EQ(WaitLines("lines", 2), "1\n5\n");
    ASSERT_TRUE(ShowInViewer(viewer, b, 12));
    const std::string both = WaitLines("starts", 2);
    EXPECT_NE(both.find(" --owner " + b + " 12\n"), std::string::npos) << both;
    EXPECT_EQ(Read("lines"), "1\n5\n");
}

TEST_F(ViewerLinkWin32Test, AViewerEndedInTheMeantimeIsStartedAgain)
{
    const std::string file = File("closed.HLP");
    ASSERT_TRUE(ShowInViewer(viewer, file, 1));
    Terminate(std::stoul(WaitLines("starts", 1)));
    ASSERT_TRUE(ShowInViewer(viewer, file, 3));
    const std::string starts = WaitLines("starts", 2);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), 2) << starts;
    EXPECT_NE(starts.find(" --owner " + file + " 3\n"), std::string::npos) << starts;
}

TEST_F(ViewerLinkWin32Test, TheViewerEndsWithItsOwnerAndHoldsNoneOfItsHandles)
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
