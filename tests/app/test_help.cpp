// The help button: the help file named by the program's own path, and the viewer started on
// its own with that file and topic 1 while the editor goes on.
#include "editors/Unit2.h"
#include "editors/Unit3.h"
#include "tempconfig.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct HelpTest : ::testing::Test {
    TTempConfig config;
    TScriptedDialogs dialogs;
    fs::path args, release, finished;
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    // A stand-in viewer on PATH: it writes its arguments, then waits to be released (or for
    // its folder to go) for at most five seconds before it marks itself finished, so a help
    // button that waited for the viewer would return only once the viewer had finished.
    void SetUp() override
    {
        const fs::path bin = config.Dir() / "bin";
        fs::create_directories(bin);
        args = config.Dir() / "args";
        release = config.Dir() / "release";
        finished = config.Dir() / "finished";
        const fs::path viewer = bin / "qfhelp";
        std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << args << ".part\n"
                              << "mv " << args << ".part " << args << "\n"
                              << "i=0; while [ -d " << bin << " ] && [ ! -e " << release
                              << " ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                              << "touch " << finished << "\n";
        fs::permissions(viewer, fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        std::ofstream(release) << "";
        if (fs::exists(args))
            for (int i = 0; i < 500 && !fs::exists(finished); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        setenv("PATH", savedPath.c_str(), 1);
    }
    std::string WaitForArgs() const
    {
        for (int i = 0; i < 500 && !fs::exists(args); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(args);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // This test program's own path, read from the kernel rather than from the layer: it has
    // no extension, as the installed editor has none, so ".HLP" is appended.
    static std::string HelpFileBesideProgram()
    {
        return fs::read_symlink("/proc/self/exe").string() + ".HLP";
    }
};

TEST_F(HelpTest, EachEditorNamesTheHelpFileAfterTheProgram)
{
    Application->HelpFile = "";
    Form2 = NewForm<TForm2>(Application);
    EXPECT_EQ(Application->HelpFile, HelpFileBesideProgram());
    delete Form2;
    Application->HelpFile = "";
    Form3 = NewForm<TForm3>(Application);
    EXPECT_EQ(Application->HelpFile, HelpFileBesideProgram());
    delete Form3;
    // The name stays for the rest of the run.
    EXPECT_EQ(Application->HelpFile, HelpFileBesideProgram());
}

TEST_F(HelpTest, TheHelpButtonStartsTheViewerWithTheHelpFileAtTopicOneAndReturnsAtOnce)
{
    Form2 = NewForm<TForm2>(Application);
    ShowForTest(Form2);
    UserClick(Form2->Button4);
    EXPECT_EQ(WaitForArgs(), "--owner\n" + HelpFileBesideProgram() + "\n1\n");
    // The click has returned while the viewer still runs.
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_TRUE(dialogs.Boxes.empty());
    delete Form2;
}

TEST_F(HelpTest, NoViewerAnywhereLeavesTheEditorAsItWas)
{
    setenv("PATH", (config.Dir() / "nothing").c_str(), 1);
    Form3 = NewForm<TForm3>(Application);
    ShowForTest(Form3);
    UserClick(Form3->Button4);
    EXPECT_TRUE(dialogs.Boxes.empty());
    EXPECT_TRUE(Form3->Visible);
    delete Form3;
}

} // namespace
