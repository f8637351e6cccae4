// The editor's side of its help viewers on every system (test_viewerlink.cpp), with a stand-in
// viewer that records its starts ("<process id> <arguments>"), the lines it is sent and its end,
// in a folder with a Japanese name and a space; and what each system's tests give them:
// test_viewerlink_posix.cpp or test_viewerlink_win32.cpp, with the cases of that system alone.
#pragma once

#include "helplink/viewerlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// The stand-in viewer, recording into `dir`: on POSIX a shell script written there, which also
// lists the descriptors it holds in "fds.<process id>"; on Windows viewer_probe_win32 beside the
// test.
std::string StandInViewer(const std::filesystem::path& dir);
// This test's process id, to keep the folders of tests run side by side apart.
unsigned long ThisProcessId();
// Ends the process at once, as kill -9 or the Task Manager does, and waits for it to be gone.
void EndProcess(unsigned long pid);

struct ViewerLinkTest : ::testing::Test {
    std::filesystem::path dir;
    std::string viewer;

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              std::filesystem::u8path(std::string("ヘルプ link ") + test->name() + " " +
                                      std::to_string(ThisProcessId()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        viewer = StandInViewer(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string File(const std::string& name) const { return (dir / name).u8string(); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits (a few seconds at most) until the file holds `lines` lines, and returns it.
    std::string WaitLines(const std::string& name, size_t lines) const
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
