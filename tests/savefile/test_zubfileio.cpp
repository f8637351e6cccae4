#include "savefile/zubfileio.h"

#include "addressspace.h"
#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

const std::string OutOfMemoryText = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";

std::string OpenText(const std::string& name) { return "ﾌｧｲﾙ " + name + " は開けません"; }
std::string CreateText(const std::string& name) { return "ﾌｧｲﾙ " + name + " を作成できません"; }

std::vector<uint8_t> ImageOf(const TZubFileDump& dump)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(dump.GetSize()));
    for (int32_t i = 0; i < dump.GetSize(); ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(dump.ReadByte(i - dump.Offset));
    return bytes;
}

void LoadFixture(TZubFileDump& dump, const TTempDir& dir)
{
    dump.FileName = dir / "User1.qf";
    ASSERT_TRUE(savefixture::WriteFixtureSave(dump.FileName));
    ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
}

// Runs body in a child process whose address space is capped, so that a large allocation fails
// with bad_alloc instead of succeeding on a big machine. The child's exit status is the verdict.
void ExpectInChildWithMemoryCap(const std::function<bool()>& body)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        addressspace::CapAbove(512ull << 20);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A sysfs attribute reports 4096 bytes but holds fewer: a real file whose read comes up short.
std::string ShortReadingFile()
{
    for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                             "/sys/kernel/profiling", "/sys/module/kernel/parameters/panic"}) {
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 4096 &&
            access(path, R_OK) == 0)
            return path;
    }
    return "";
}

} // namespace

TEST(TZubFileDump, StartsEmptyAndUnnamed)
{
    TZubFileDump dump(nullptr);
    EXPECT_EQ(dump.FileName, "");
    EXPECT_EQ(dump.Offset, 0);
    EXPECT_EQ(dump.ErrMsg, "");
    EXPECT_EQ(dump.GetSize(), 0);
    EXPECT_EQ(dump.ReadInt(0), 0);
}

TEST(TZubFileDump, LoadThenSaveKeepsEveryByte)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    const auto save = savefixture::MakeSave();
    EXPECT_EQ(dump.GetSize(), savefixture::SaveSize);
    EXPECT_EQ(ImageOf(dump), save);
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
    EXPECT_EQ(ReadBytes(dump.FileName), save);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"});
}

// Modified compares bytes with the file as last loaded or saved, not the history of writes:
// a value written back over itself is no change, a failed Save or Load keeps what was pending.
TEST(TZubFileDump, ModifiedWhileAByteDiffersFromTheFileAsLastLoadedOrSaved)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    EXPECT_FALSE(dump.Modified());
    const uint8_t was = dump.ReadByte(12345);
    dump.WriteByte(static_cast<uint8_t>(was + 1), 12345);
    EXPECT_TRUE(dump.Modified());
    dump.WriteByte(was, 12345);
    EXPECT_FALSE(dump.Modified()) << "the same byte written back";
    dump.WriteByte(1, savefixture::SaveSize);
    EXPECT_TRUE(dump.Modified()) << "an image grown past the file";

    const AnsiString path = dump.FileName;
    dump.FileName = dir / "missing/User1.qf";
    EXPECT_FALSE(dump.Save());
    EXPECT_FALSE(dump.Load());
    EXPECT_TRUE(dump.Modified()) << "a failed save or load writes nothing away";
    dump.FileName = path;
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
    EXPECT_FALSE(dump.Modified());

    dump.WriteByte(static_cast<uint8_t>(was + 1), 12345);
    ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
    EXPECT_FALSE(dump.Modified()) << "a load replaces what was pending";
}

TEST(TZubFileDump, AnEmptyFileLoadsAsAnEmptyImageAndSavesAsOne)
{
    TTempDir dir;
    WriteBytes(dir / "User1.qf", {});
    TZubFileDump dump(nullptr);
    dump.WriteByte(1, 10);
    dump.FileName = dir / "User1.qf";
    ASSERT_TRUE(dump.Load());
    EXPECT_EQ(dump.GetSize(), 0);
    ASSERT_TRUE(dump.Save());
    EXPECT_TRUE(ReadBytes(dump.FileName).empty());
}

namespace {

// The editors pass an edit box's converted text, a signed 32-bit value, to every write.
int32_t Entered(int32_t value) { return value; }

struct Written {
    const char* what;
    std::function<void(TZubFileDump&)> write;
    std::vector<uint8_t> bytes; // the image afterwards, from position 0
};

} // namespace

// Little-endian, the value narrowed to the operation's width, at Offset + pos.
TEST(TZubFileDump, WritesStoreTheLowBytesLeastSignificantFirst)
{
    const Written cases[] = {
        {"WriteByte(300) keeps the low 8 bits",
         [](TZubFileDump& d) { d.WriteByte(Entered(300), 0); },
         {44}},
        {"WriteByte(-1)", [](TZubFileDump& d) { d.WriteByte(Entered(-1), 0); }, {0xFF}},
        {"WriteChar", [](TZubFileDump& d) { d.WriteChar('A', 0); }, {0x41}},
        {"WriteWord(258)", [](TZubFileDump& d) { d.WriteWord(258, 0); }, {2, 1}},
        {"WriteWord(70000) keeps the low 16 bits",
         [](TZubFileDump& d) { d.WriteWord(Entered(70000), 0); },
         {0x70, 0x11}},
        {"WriteShort(-2)", [](TZubFileDump& d) { d.WriteShort(-2, 0); }, {0xFE, 0xFF}},
        {"WriteInt", [](TZubFileDump& d) { d.WriteInt(0x01020304, 0); }, {4, 3, 2, 1}},
        {"WriteLong", [](TZubFileDump& d) { d.WriteLong(-2, 0); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"WriteUInt",
         [](TZubFileDump& d) { d.WriteUInt(0xA1B2C3D4u, 0); },
         {0xD4, 0xC3, 0xB2, 0xA1}},
        {"WriteDWord(-1)",
         [](TZubFileDump& d) { d.WriteDWord(Entered(-1), 0); },
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Offset plus pos",
         [](TZubFileDump& d) {
             d.Offset = 2;
             d.WriteWord(0x0102, 1);
         },
         {0, 0, 0, 2, 1}},
    };
    for (const Written& c : cases) {
        TZubFileDump dump(nullptr);
        c.write(dump);
        dump.Offset = 0;
        EXPECT_EQ(ImageOf(dump), c.bytes) << c.what;
    }
}

TEST(TZubFileDump, ReadsCombineLittleEndianWithTheirSignedness)
{
    TZubFileDump dump(nullptr);
    dump.Offset = 100;
    dump.WriteWord(258, 10);
    EXPECT_EQ(dump.ReadWord(10), 258);
    EXPECT_EQ(dump.ReadByte(11), 1);
    dump.Offset = 0;
    EXPECT_EQ(dump.ReadByte(110), 2);

    dump.WriteWord(0xFFFF, 0);
    EXPECT_EQ(dump.ReadWord(0), 65535);
    EXPECT_EQ(dump.ReadShort(0), -1);
    EXPECT_EQ(dump.ReadByte(0), 255);
    EXPECT_EQ(dump.ReadChar(0), '\xFF');

    dump.WriteUInt(0xFFFFFFFEu, 4);
    EXPECT_EQ(dump.ReadUInt(4), 0xFFFFFFFEu);
    EXPECT_EQ(dump.ReadDWord(4), 0xFFFFFFFEu);
    EXPECT_EQ(dump.ReadInt(4), -2);
    EXPECT_EQ(dump.ReadLong(4), -2);
    dump.WriteInt(0x01020304, 4);
    EXPECT_EQ(dump.ReadInt(4), 0x01020304);
    EXPECT_EQ(dump.ReadWord(5), 0x0203);
}

TEST(TZubFileDump, WritesAtAndPastTheEndGrowTheImage)
{
    TZubFileDump dump(nullptr);
    dump.WriteByte(7, 0);
    EXPECT_EQ(dump.GetSize(), 1);
    dump.WriteWord(0x0908, 1);
    EXPECT_EQ(dump.GetSize(), 3);
    dump.WriteInt(-1, 13);
    EXPECT_EQ(dump.GetSize(), 17);
    dump.WriteInt(0x05040302, 15);
    EXPECT_EQ(dump.GetSize(), 19);
    EXPECT_EQ(ImageOf(dump), (std::vector<uint8_t>{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,
                                                   0xFF, 2, 3, 4, 5}));
    dump.Offset = 1000;
    EXPECT_EQ(dump.GetSize(), 19) << "setting Offset reads and writes nothing";
}

TEST(TZubFileDump, NegativePositionsWriteNothingAndReadAsZero)
{
    TZubFileDump dump(nullptr);
    dump.WriteWord(0xCDAB, 0);
    dump.ErrMsg = "earlier";

    dump.Offset = -5;
    dump.WriteByte(1, 2);
    dump.Offset = 0;
    dump.WriteInt(1, -1);
    dump.Offset = INT32_MAX; // + 1 wraps around to the most negative position
    dump.WriteByte(1, 1);
    EXPECT_EQ(dump.ReadByte(1), 0);
    EXPECT_EQ(ImageOf(dump), (std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(dump.ErrMsg, "earlier");

    dump.Offset = 0;
    EXPECT_EQ(dump.ReadWord(-1), 0xAB00) << "the byte inside the image is read as usual";
    EXPECT_EQ(dump.ReadWord(1), 0x00CD);
    EXPECT_EQ(dump.ReadInt(2), 0);
    EXPECT_EQ(dump.ReadShort(-100), 0);
    EXPECT_EQ(dump.ErrMsg, "earlier");
}

TEST(TZubFileDump, AnImageTooLargeToAddressIsRefusedAsOutOfMemory)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    dump.WriteWord(0x1234, 0);
    dump.WriteByte(1, INT32_MAX);
    EXPECT_EQ(dump.ErrMsg, OutOfMemoryText);
    EXPECT_EQ(ImageOf(dump), (std::vector<uint8_t>{0x34, 0x12}));

    const std::string huge = dir / "huge.qf";
    WriteBytes(huge, {});
    ASSERT_EQ(truncate(huge.c_str(), off_t{1} << 31), 0);
    dump.ErrMsg.clear();
    dump.FileName = huge;
    EXPECT_FALSE(dump.Load());
    EXPECT_EQ(dump.ErrMsg, OutOfMemoryText);
    EXPECT_EQ(ImageOf(dump), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST(TZubFileDump, AFailedAllocationGivesTheOutOfMemoryTextNotACrash)
{
    TTempDir dir;
    const std::string big = dir / "big.qf";
    WriteBytes(big, {});
    ASSERT_EQ(truncate(big.c_str(), off_t{1} << 30), 0);

    ExpectInChildWithMemoryCap([&] {
        TZubFileDump dump(nullptr);
        dump.WriteByte(5, 0);
        dump.WriteByte(1, 1000000000);
        const bool writeRefused =
            dump.ErrMsg == OutOfMemoryText && dump.GetSize() == 1 && dump.ReadByte(0) == 5;
        dump.ErrMsg.clear();
        dump.FileName = big;
        const bool loadRefused =
            !dump.Load() && dump.ErrMsg == OutOfMemoryText && dump.GetSize() == 1;
        if (!writeRefused || !loadRefused)
            std::fprintf(stderr, "write refused: %d, load refused: %d\n", writeRefused,
                         loadRefused);
        return writeRefused && loadRefused;
    });
}

TEST(TZubFileDump, LoadFailsWithTheOpenTextForAnythingButAReadableRegularFile)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    alarm(20); // a FIFO opened for a blocking read would hang here
    for (const std::string& name : {std::string(), dir / "missing.qf", dir / "folder", dir / "fifo",
                                    std::string("/dev/zero")}) {
        dump.FileName = name;
        EXPECT_FALSE(dump.Load()) << name;
        EXPECT_EQ(dump.ErrMsg, OpenText(name));
        EXPECT_EQ(dump.GetSize(), savefixture::SaveSize) << "a failed load keeps the image";
    }
    alarm(0);
    EXPECT_EQ(OpenText(""), "ﾌｧｲﾙ  は開けません");
    EXPECT_EQ(ImageOf(dump), savefixture::MakeSave());
}

TEST(TZubFileDump, LoadFailsWithTheReadTextWhenTheFileHoldsLessThanItsSize)
{
    const std::string path = ShortReadingFile();
    if (path.empty())
        GTEST_SKIP() << "no sysfs attribute to read short from on this machine";
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    dump.FileName = path;
    EXPECT_FALSE(dump.Load());
    EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
    EXPECT_EQ(ImageOf(dump), savefixture::MakeSave());
    dump.ErrMsg.clear();
    EXPECT_FALSE(dump.LoadHead(4096));
    EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
    EXPECT_EQ(ImageOf(dump), savefixture::MakeSave());
}

TEST(TZubFileDump, LoadHeadHoldsTheFirstBytesAndCannotBeSavedUntilAWholeLoad)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    const auto save = savefixture::MakeSave();
    const auto entries = dir.Entries();
    for (const int32_t length : {1000, savefixture::SaveSize, INT32_MAX}) {
        ASSERT_TRUE(dump.LoadHead(length)) << dump.ErrMsg;
        const size_t held = std::min<size_t>(static_cast<size_t>(length), save.size());
        EXPECT_EQ(ImageOf(dump), std::vector<uint8_t>(save.begin(), save.begin() + held)) << length;
        dump.WriteByte(1, 0);
        EXPECT_FALSE(dump.Save()) << length;
        EXPECT_EQ(dump.ErrMsg, CreateText(dump.FileName));
        EXPECT_EQ(ReadBytes(dump.FileName), save) << "the file is never cut to the head";
        EXPECT_EQ(dir.Entries(), entries);
    }
    ASSERT_TRUE(dump.Load());
    dump.FileName = dir / "missing.qf";
    EXPECT_FALSE(dump.LoadHead(1000)) << "a failed head load keeps the whole image";
    dump.FileName = dir / "User1.qf";
    EXPECT_TRUE(dump.Save()) << dump.ErrMsg;
    EXPECT_EQ(ReadBytes(dump.FileName), save);
}

TEST(TZubFileDump, AWritePastTheEndGrowsWithZerosWhereMemoryHeldAFileBefore)
{
    // A file's bytes left in freed memory that the grown image may be given; a large file's
    // buffer is mapped rather than taken from the heap, and grows into a new mapping.
    const struct {
        size_t full, small, write;
    } cases[] = {{4096, 2, 4000}, {3 << 20, 2 << 20, (3 << 20) + 100}};
    for (const auto& c : cases) {
        TTempDir dir;
        WriteBytes(dir / "full.qf", std::vector<uint8_t>(c.full, 0xAB));
        std::vector<uint8_t> expected(c.small, 0xCD);
        WriteBytes(dir / "small.qf", expected);
        TZubFileDump dump(nullptr);
        for (const char* name : {"full.qf", "small.qf"}) {
            dump.FileName = dir / name;
            ASSERT_TRUE(dump.Load());
        }
        dump.WriteByte(7, static_cast<int32_t>(c.write));
        expected.resize(c.write + 1, 0);
        expected[c.write] = 7;
        EXPECT_EQ(ImageOf(dump), expected) << c.full;
    }
}

TEST(TZubFileDump, SaveFailsWithTheCreateTextAndTouchesNothing)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    fs::create_directory(dir / "folder");
    const auto before = dir.Entries();
    for (const std::string& name : {std::string(), dir / "missing/User1.qf", dir / "folder"}) {
        dump.FileName = name;
        EXPECT_FALSE(dump.Save()) << name;
        EXPECT_EQ(dump.ErrMsg, CreateText(name));
    }
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(ReadBytes(dir / "User1.qf"), savefixture::MakeSave());
}

struct UnprivilegedCase {
    const char* what;
    unsigned folderMode;
    unsigned fileMode;
    const char* command;
    int exitCode;
    std::string (*text)(const std::string&);
};

// As root every permission check passes, so these run as an unprivileged user in a child.
TEST(TZubFileDump, PermissionsRefuseAsTheyWouldInPlaceAndLeaveTheFileAsItWas)
{
    const UnprivilegedCase cases[] = {
        {"writable folder and file (control)", 0777, 0666, "save", 0, nullptr},
        {"read-only folder", 0555, 0666, "save", 1, CreateText},
        {"read-only file", 0777, 0444, "save", 1, CreateText},
        {"unreadable file", 0777, 0000, "load", 1, OpenText},
    };
    const auto save = savefixture::MakeSave();
    for (const UnprivilegedCase& c : cases) {
        TTempDir dir;
        const std::string folder = dir / "saves";
        const std::string path = folder + "/User1.qf";
        fs::create_directory(folder);
        ASSERT_TRUE(savefixture::WriteFixtureSave(path));
        chmod(path.c_str(), c.fileMode);
        chmod(folder.c_str(), c.folderMode);

        const auto result = testfiles::RunUnprivileged(dir, {ZUBCHILD, c.command, path});
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.what << ": " << result.Output;
        chmod(folder.c_str(), 0700);
        chmod(path.c_str(), 0600);
        if (c.exitCode == 0) {
            EXPECT_NE(ReadBytes(path)[0], save[0]) << c.what;
            continue;
        }
        EXPECT_EQ(result.Output, c.text(path)) << c.what;
        EXPECT_EQ(ReadBytes(path), save) << c.what;
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "User1.qf") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << c.what;
    }
}

TEST(TZubFileDump, SaveOnAFullDiskFailsWithTheWriteTextAndLeavesTheFileAsItWas)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    ASSERT_TRUE(savefixture::WriteFixtureSave(path));
    const auto save = savefixture::MakeSave();

    const auto full = testfiles::RunProcess({ZUBCHILD, "save", path, "100000"});
    EXPECT_EQ(full.ExitCode, 1) << full.Output;
    EXPECT_EQ(full.Output, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    EXPECT_EQ(ReadBytes(path), save);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"});

    const auto roomy = testfiles::RunProcess({ZUBCHILD, "save", path, "700000"});
    EXPECT_EQ(roomy.ExitCode, 0) << roomy.Output;
    EXPECT_NE(ReadBytes(path)[0], save[0]);
}

TEST(TZubFileDump, SaveThroughASymlinkReplacesItsTargetAndKeepsTheMode)
{
    TTempDir dir;
    fs::create_directory(dir / "game");
    ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "game/User1.qf"));
    fs::permissions(dir / "game/User1.qf",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("game/User1.qf", dir / "User1.qf");

    TZubFileDump dump(nullptr);
    dump.FileName = dir / "User1.qf";
    ASSERT_TRUE(dump.Load());
    dump.WriteWord(300, CountryTable.RecordBase(0) + 27);
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;

    EXPECT_TRUE(fs::is_symlink(dir / "User1.qf"));
    auto expected = savefixture::MakeSave();
    expected[CountryTable.RecordBase(0) + 27] = 0x2C;
    expected[CountryTable.RecordBase(0) + 28] = 0x01;
    EXPECT_EQ(ReadBytes(dir / "game/User1.qf"), expected);
    EXPECT_EQ(testfiles::ModeOf(dir / "game/User1.qf"), 0640u);
}

TEST(TZubFileDump, ErrMsgKeepsTheLastFailureThroughLaterSuccesses)
{
    TTempDir dir;
    TZubFileDump dump(nullptr);
    dump.FileName = dir / "missing.qf";
    EXPECT_FALSE(dump.Load());
    const std::string failure = dump.ErrMsg;
    LoadFixture(dump, dir);
    ASSERT_TRUE(dump.Save());
    EXPECT_EQ(dump.ErrMsg, failure);
}

namespace {

// What the other program does to the save between a read and its check.
std::function<void(int attempt)> BetweenReadAndCheck;
int ReadsSeen = 0;
void OnRead(int attempt)
{
    ++ReadsSeen;
    BetweenReadAndCheck(attempt);
}

// A writer without our lock: rewrites the file in place, as the game does.
void RewriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes, bool truncate)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fflush(f);
    if (truncate)
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(bytes.size())), 0);
    std::fclose(f);
}

} // namespace

// Another program (the game takes no lock) rewrites the save while it is read: the read is
// never handed on half-done, the file is read again once it holds still, and a file that never
// does is refused like any failed load, the image and its stamp kept.
TEST(TZubFileDump, AFileRewrittenDuringItsReadIsReadAgainAndRefusedWhenItNeverHoldsStill)
{
    const std::vector<uint8_t> first = savefixture::MakeSave();
    std::vector<uint8_t> rewritten = first;
    rewritten[123456] ^= 0xFF;
    const std::vector<uint8_t> shorter(first.begin(), first.begin() + 500000);
    std::vector<uint8_t> longer = first;
    longer.resize(first.size() + 10, 7);
    struct TCase {
        const char* what;
        std::vector<uint8_t> written; // what the other program writes
        bool truncate;
        bool always; // at every read, not only the first
        // The file's times set back after the write (a copy that keeps them): the change shows
        // only in the stat after the read, and the next read, of a file that looks long
        // settled, is taken at once.
        bool backdated = false;
    } cases[] = {
        {"one byte changed in place", rewritten, false, false},
        {"one byte changed in place, its times set back", rewritten, false, false, true},
        {"cut short", shorter, true, false},
        {"grown", longer, false, false},
        {"rewritten at every read", rewritten, false, true},
    };
    const testfiles::TScopedValue<void (*)(int)> hook(ReadCheckpoint, OnRead);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        TZubFileDump dump(nullptr);
        dump.FileName = dir / "before.qf";
        WriteBytes(dump.FileName, {9, 9, 9});
        BetweenReadAndCheck = [](int) {};
        ASSERT_TRUE(dump.Load());
        const TFileStamp earlier = dump.Stamp;
        dump.FileName = dir / "User1.qf";
        WriteBytes(dump.FileName, first);
        ReadsSeen = 0;
        BetweenReadAndCheck = [&](int attempt) {
            if (attempt != 0 && !c.always)
                return;
            RewriteInPlace(dump.FileName, attempt % 2 ? first : c.written, c.truncate);
            const timespec longAgo[2] = {{1600000000, 0}, {1600000000, 0}};
            if (c.backdated) {
                ASSERT_EQ(utimensat(AT_FDCWD, dump.FileName.c_str(), longAgo, 0), 0);
            }
        };
        const bool loaded = dump.Load();
        if (c.always) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(ReadsSeen, ReadAttempts);
            EXPECT_EQ(
                dump.ErrMsg,
                "ファイル " + dump.FileName +
                    " は読み込んでいる間にほかのプログラムが書き換えたので、読み込めませんでした。しばらくしてからもう一度読み込んでください。");
            EXPECT_EQ(ImageOf(dump), (std::vector<uint8_t>{9, 9, 9}));
            EXPECT_TRUE(SameStat(dump.Stamp, earlier));
        } else {
            ASSERT_TRUE(loaded) << dump.ErrMsg;
            // The file just written is read until two reads agree.
            EXPECT_EQ(ReadsSeen, c.backdated ? 2 : 3);
            EXPECT_EQ(ImageOf(dump), c.written);
            EXPECT_EQ(dump.Stamp.Size, static_cast<int64_t>(c.written.size()));
            EXPECT_FALSE(dump.Modified()) << "the stamp is not of the bytes loaded";
        }
    }
}

// A writer without our lock that the machine stops half way (given no processor) leaves a file
// that holds still, half-written, with the stat of its last write: a load of it waits until the
// file has held still for the whole settle window, then reads it again, and so gets the writer's
// whole file as soon as the writer goes on within the window. Two reads that merely agree while
// the writer is stopped would hand on the half. A file last written longer ago is read once.
TEST(TZubFileDump, AWriterStoppedHalfWayWithinTheSettleWindowIsWaitedForAndAQuietFileReadOnce)
{
    const std::vector<uint8_t> whole = savefixture::MakeSave();
    std::vector<uint8_t> written = whole;
    for (uint8_t& b : written)
        b = static_cast<uint8_t>(b + 1);
    const std::vector<uint8_t> half(written.begin(), written.begin() + written.size() / 2);
    struct TCase {
        const char* what;
        int stoppedMs;   // how long the writer stops after its first half; -1: it wrote it all
        int loadAfterMs; // how long after the write the load begins
        int reads;       // how many reads the load makes; 0: not counted
    } cases[] = {
        {"stopped for three fifths of the window", ReadSettleMs * 3 / 5, 0, 0},
        {"written whole, loaded after the window", -1, ReadSettleMs + FileClockTickMs + 20, 1},
    };
    const testfiles::TScopedValue<void (*)(int)> hook(ReadCheckpoint, OnRead);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        TZubFileDump dump(nullptr);
        dump.FileName = dir / "User1.qf";
        BetweenReadAndCheck = [](int) {};
        WriteBytes(dump.FileName, whole);
        RewriteInPlace(dump.FileName, c.stoppedMs < 0 ? written : half, false);
        const auto stopped = std::chrono::steady_clock::now();
        bool finished = c.stoppedMs < 0;
        // The writer goes on at the first read after its stop has lasted stoppedMs.
        BetweenReadAndCheck = [&](int) {
            if (!finished && std::chrono::steady_clock::now() - stopped >=
                                 std::chrono::milliseconds(c.stoppedMs)) {
                RewriteInPlace(dump.FileName, written, false);
                finished = true;
            }
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(c.loadAfterMs));
        ReadsSeen = 0;
        ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
        EXPECT_TRUE(ImageOf(dump) == written) << "a half-written file was handed on";
        EXPECT_EQ(dump.Stamp.Digest, DigestOf(written.data(), written.size()));
        if (c.reads) {
            EXPECT_EQ(ReadsSeen, c.reads);
        }
    }
}
