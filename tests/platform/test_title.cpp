// The application's default title: the program file's name without its folder, cut at the
// first ".", every character after the first in lower case. Each case runs a copy of a probe
// program under the case's file name.
#include "testfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(ApplicationTitle, ComesFromTheProgramFileName)
{
    const struct {
        const char* folder;
        const char* file;
        const char* title;
    } cases[] = {
        {"bin", "qfedit", "qfedit"},
        {"bin", "QFEDIT", "Qfedit"},
        {"bin", "qfEdit", "qfedit"},
        {"bin", "QfEdit.exe", "Qfedit"},
        {"bin", "Qf.Edit.Bin", "Qf"},
        {"bin", "X", "X"},
        // A dot in the folder cuts nothing; only the file name counts.
        {"q.f", "Editor", "Editor"},
        // Characters beyond ASCII stay as they are.
        {"bin", "草原.EXE", "草原"},
    };
    testfiles::TTempDir dir;
    for (const auto& c : cases) {
        const fs::path folder = fs::path(dir.Path()) / c.folder;
        fs::create_directories(folder);
        const fs::path program = folder / c.file;
        fs::copy_file(TITLE_PROBE, program, fs::copy_options::overwrite_existing);
        const testfiles::TProcessResult run = testfiles::RunProcess({program.string()});
        EXPECT_EQ(run.ExitCode, 0) << c.file;
        EXPECT_EQ(run.Output, c.title) << c.folder << "/" << c.file;
        fs::remove(program);
    }
}
