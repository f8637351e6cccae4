// The help file name rule: the program's path with the extension of its last component
// replaced, or appended when it has none; and the folder of a path.
#include "rtl/filenames.h"

#include <gtest/gtest.h>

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

TEST(ExtractFileDir, GivesAllBeforeTheLastSlash)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/p/.wine/drive_c/Game/User1.qf", "/home/p/.wine/drive_c/Game"},
        {"/User1.qf", "/"},
        {"/a/b/", "/a/b"},
        {"User1.qf", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFileDir(c.path), c.expected) << c.path;
}

} // namespace
