// The help file name rule: the program's path with the extension of its last component
// replaced, or appended when it has none; and the folder and the name of a path.
#include "rtl/filenames.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ChangeFileExt, ReplacesOrAppendsTheExtensionOfTheLastComponent)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/usr/bin/qfedit", "/usr/bin/qfedit.HLP"},
        {"/work/build/bin/qfedit", "/work/build/bin/qfedit.HLP"},
        {"/opt/q.f/qfedit", "/opt/q.f/qfedit.HLP"}, // a dot in a folder is no extension
        {"/opt/qfedit.bin", "/opt/qfedit.HLP"},
        {"/opt/qfedit.tar.gz", "/opt/qfedit.tar.HLP"}, // from the last dot
        {"/opt/qfedit.", "/opt/qfedit.HLP"},
        {"/opt/.qfedit", "/opt/.HLP"}, // the whole name is the extension
        {"qfedit", "qfedit.HLP"},
        {"", ".HLP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeFileExt(c.path, ".HLP"), c.expected) << c.path;
}

TEST(FileNames, SplitAPathAtItsLastSlashIntoFolderAndName)
{
    const struct {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"/home/p/.wine/drive_c/Game/User1.qf", "/home/p/.wine/drive_c/Game", "User1.qf"},
        {"/User1.qf", "/", "User1.qf"},
        {"/a/b/", "/a/b", ""},
        {"User1.qf", "", "User1.qf"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
}

// On Windows a path from the open dialog or the system reads "C:\\...\\User1.qf": the editor
// opens its dialog again in that folder, and the help file lies beside the program.
TEST(FileNames, SplitAWindowsPathAtEverySeparatorOfTheSystem)
{
    const bool windows = std::strchr(PathDelimiters, '\\') != nullptr;
    if (!windows) {
        // Here a backslash and a colon are letters of a name like any other.
        EXPECT_EQ(ExtractFileDir("/g/a\\b/User1.qf"), "/g/a\\b");
        EXPECT_EQ(ExtractFileDir("/x:/User1.qf"), "/x:");
        EXPECT_EQ(ExtractFileDir("a\\User1.qf"), "");
        EXPECT_EQ(ExtractFileName("/g/a\\b/User1.qf"), "User1.qf");
        EXPECT_EQ(ExtractFileName("a\\User1.qf"), "a\\User1.qf");
        EXPECT_EQ(ChangeFileExt("/o/q\\f.x\\qfedit", ".HLP"), "/o/q\\f.HLP");
        return;
    }
    const struct {
        const char* path;
        const char* dir;
        const char* help;
        const char* name;
    } cases[] = {
        {"C:\\users\\p\\Saves\\User1.qf", "C:\\users\\p\\Saves", "C:\\users\\p\\Saves\\User1.HLP",
         "User1.qf"},
        {"C:\\Program Files\\q.f\\qfedit", "C:\\Program Files\\q.f",
         "C:\\Program Files\\q.f\\qfedit.HLP", "qfedit"},
        {"C:/mixed\\way/User1.qf", "C:/mixed\\way", "C:/mixed\\way/User1.HLP", "User1.qf"},
        {"C:\\User1.qf", "C:\\", "C:\\User1.HLP", "User1.qf"},
        {"C:User1.qf", "C:", "C:User1.HLP", "User1.qf"},
        {"\\\\server\\share\\User1.qf", "\\\\server\\share", "\\\\server\\share\\User1.HLP",
         "User1.qf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ChangeFileExt(c.path, ".HLP"), c.help) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    }
}

} // namespace
