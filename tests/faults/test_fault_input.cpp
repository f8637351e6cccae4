// Files that are not saves, offered to the editors' load: each gives a clear message and no
// write, without a crash or a hang; a save larger than any table goes through the whole road
// byte for byte; and a memory cap while loading a large file gives the out-of-memory text.
#include "faultkit.h"
#include "savefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

// The tests compare this text with the child's output as a whole line, so a change of wording in
// the load must be made here too. Both numbers are plain decimals: an empty file opened for the
// country table reads 505743 and 0.
std::string TooShortText(const std::string& path, const std::string& kind, int required,
                         size_t size)
{
    return "ファイル " + path + " は短すぎます。" + kind + "には " + std::to_string(required) +
           " バイト以上が必要ですが、このファイルは " + std::to_string(size) + " バイトです。";
}

// The first size bytes of a real save: a file cut short looks like a save as far as it goes.
std::function<void(const std::string&)> CutSave(size_t size)
{
    return [size](const std::string& path) {
        // OldSave's bytes are cut to a prefix. A size beyond the save's length would make resize
        // pad with zeros instead, and the file would no longer be a save cut short.
        auto bytes = OldSave();
        bytes.resize(size);
        testfiles::WriteBytes(path, bytes);
    };
}

// The message is a function of the path because each case gets its own temporary folder, so the
// full text can only be built inside the loop.
struct TInputCase {
    const char* what;
    const char* table;
    std::function<void(const std::string&)> make; // creates the file at the path given
    std::function<std::string(const std::string&)> message;
};

// The capture by value copies kind. The string made from the literal in the table of cases is gone
// by the time the loop calls this.
std::function<std::string(const std::string&)> TooShort(const std::string& kind, int required,
                                                        size_t size)
{
    return [=](const std::string& path) { return TooShortText(path, kind, required, size); };
}

} // namespace

TEST(NotASave, EachGivesItsMessageAndNothingIsWritten)
{
    // The sizes sit at the edges of the two minimums, 15428 and 505743 bytes. The cut at 15427 is
    // offered to both tables: it is 1 byte short for general and 490316 short for country, and
    // each must name its own minimum.
    const TInputCase cases[] = {
        {"an empty file", "country", CutSave(0), TooShort("国データ", 505743, 0)},
        {"an empty file", "general", CutSave(0), TooShort("将軍データ", 15428, 0)},
        {"one byte", "country", CutSave(1), TooShort("国データ", 505743, 1)},
        {"one byte", "general", CutSave(1), TooShort("将軍データ", 15428, 1)},
        {"one byte short of the general table", "general", CutSave(15427),
         TooShort("将軍データ", 15428, 15427)},
        {"one byte short of the general table", "country", CutSave(15427),
         TooShort("国データ", 505743, 15427)},
        {"one byte short of the country table", "country", CutSave(505742),
         TooShort("国データ", 505743, 505742)},
        {"a folder", "country", [](const std::string& p) { fs::create_directory(p); }, OpenText},
        {"a FIFO", "country", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         OpenText},
        {"a symlink to /dev/zero", "general",
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, OpenText},
        {"a dangling symlink", "general",
         [](const std::string& p) { fs::create_symlink("nowhere.qf", p); }, OpenText},
    };
    for (const TInputCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.table);
        testfiles::TTempDir dir;
        const std::string path = dir / "User1.qf";
        c.make(path);
        // Taken after make, so that the comparison below shows only what the child changed.
        const TTree before = Snapshot(dir.Path());

        // The load runs in a child process, so a crash comes back as a signal and a hang as a
        // timeout, and the test itself survives both.
        const TRoadResult result = RunRoad(dir, {ROADCHILD, c.table, path});
        ASSERT_EQ(result.ExitCode, 0)
            << "signal " << result.Signal << (result.TimedOut ? ", timed out" : "");
        // The whole list is compared: a second message fails the case as surely as a wrong one.
        EXPECT_EQ(result.Lines, std::vector<std::string>{c.message(path)});
        EXPECT_EQ(Diff(before, Snapshot(dir.Path())), "");
    }
}

TEST(NotASave, DevZeroItselfIsRefusedWithoutReading)
{
    testfiles::TTempDir dir;
    const TRoadResult result = RunRoad(dir, {ROADCHILD, "country", "/dev/zero"});
    ASSERT_EQ(result.ExitCode, 0) << "signal " << result.Signal
                                  << (result.TimedOut ? ", timed out" : "");
    EXPECT_EQ(result.Lines, std::vector<std::string>{OpenText("/dev/zero")});
}

TEST(LargeSave, ASaveOfSeveralMiBGoesThroughTheRoadByteForByte)
{
    testfiles::TTempDir dir;
    auto big = OldSave();
    big.resize(8 << 20);
    // The i >> 16 term gives each 64 KiB block its own shift, 0 to 127 over 8 MiB. With i * 131
    // alone the pattern would repeat every 256 bytes, and a block written at the wrong offset
    // could go unseen.
    for (size_t i = savefixture::SaveSize; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 131 + (i >> 16));
    const std::string save = dir / "User1.qf";
    testfiles::WriteBytes(save, big);
    TTree expected = Snapshot(dir.Path());

    // The second table starts from the file the first run left, so damage by either run shows.
    for (const char* table : {"country", "general"}) {
        SCOPED_TRACE(table);
        const TRoadResult result = RunRoad(dir, {ROADCHILD, table, save, "--record", "41"});
        ASSERT_EQ(result.ExitCode, 0) << "signal " << result.Signal;
        EXPECT_EQ(result.Lines, std::vector<std::string>{WrittenText});
        // Only the backup's entry is set. The save's own entry keeps the bytes from before the
        // run, so the rewritten save must equal what was loaded.
        expected["User1.BAK"] = File(big);
        EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
    }
}

TEST(MemoryLimit, LoadingAFileLargerThanTheMemoryCapGivesTheOutOfMemoryText)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    testfiles::WriteBytes(save, OldSave());
    // Growing the file by truncate adds a hole that reads as zeros, so 512 MiB takes hardly any
    // disk space. The real save stays at its head.
    ASSERT_EQ(truncate(save.c_str(), off_t{512} << 20), 0);
    const TTree before = Snapshot(dir.Path());

    // The cap is 134217728 bytes, a quarter of the file's size, so the file cannot fit in memory
    // whole.
    const TRoadResult result =
        RunRoad(dir, RoadArgs(save, {"--memory", std::to_string(128 << 20)}));
    ASSERT_EQ(result.ExitCode, 0) << "signal " << result.Signal;
    EXPECT_EQ(result.Lines, std::vector<std::string>{OutOfMemoryText});
    EXPECT_EQ(Diff(before, Snapshot(dir.Path())), "");
}
