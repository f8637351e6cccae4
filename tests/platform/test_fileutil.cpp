/*
 * Runs the whole-file read, head read, write, copy, delete and digest calls on real files in a
 * temporary directory made for each test, then checks contents, modes, inodes and what the
 * directory lists. The helpers make repeatable bytes and record or interrupt the steps of a write.
 * Tests hang them on the global WriteCheckpoint and ReadCheckpoint hooks, mostly through a scoped
 * value that puts the old hook back. Where a kill or a process limit is needed, a test forks, so
 * that the child takes it and the parent inspects the files left behind. The counters and the step
 * list are shared by the whole binary, so a test sets the one it uses before it relies on it.
 */
#include "rtl/filecopy.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"

#include "testfiles.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testfiles::ModeOf;
using testfiles::ReadBytes;
using testfiles::TScopedValue;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

// The reads the ReadCheckpoint hook has seen.
int ReadsSeen = 0;

// Bytes rise by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. Seeds that differ below 256
// give a different byte at every index, so old and new contents cannot be confused even in part.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + seed);
    return data;
}

std::vector<uint8_t> Bytes(const TByteBuffer& data) { return {data.begin(), data.end()}; }

// Leaves the mode argument of WriteWholeFile at its default; a test that needs a mode of its own
// calls that function directly.
TFileWriteResult Write(const std::string& path, const std::vector<uint8_t>& data,
                       TSymlinkPolicy links = TSymlinkPolicy::Follow)
{
    return WriteWholeFile(path, data.data(), data.size(), links);
}

// Uses stat, so a symlink gives the inode of the file it leads to. A path that cannot be examined
// gives 0.
ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Keeps the pointers, not the text, and the tests read them after the write has returned, so step
// names must outlive the write that reports them.
std::vector<const char*> RecordedSteps;
void RecordStep(const char* step) { RecordedSteps.push_back(step); }

// Counts down to the step that kills: set to 3, it is 2 and 1 after the first two steps and
// reaches 0 on the third. The starting -1 only moves further from 0. SIGKILL cannot be caught, so
// no cleanup code or destructor runs in the process.
int KillAtStep = -1;
void KillAt(const char* /*step*/)
{
    if (--KillAtStep == 0)
        raise(SIGKILL);
}

// Stops a test that would otherwise hang on a FIFO or a device.
struct Watchdog {
    // When the 20 seconds run out, SIGALRM ends the whole test binary, not just the one test. A
    // process has a single alarm, so a second Watchdog inside the first would replace its time and
    // then cancel it.
    Watchdog() { alarm(20); }
    ~Watchdog() { alarm(0); }
};

} // namespace

TEST(ReadWholeFile, ReadsARegularFileWhole)
{
    TTempDir dir;
    const auto content = Pattern(200000, 3);
    WriteBytes(dir / "User1.qf", content);
    chmod((dir / "User1.qf").c_str(), 0640);
    fs::create_symlink("User1.qf", dir / "link.qf");

    // Starts with stale bytes, so a read that appended to the buffer would fail the comparison
    // below.
    TByteBuffer data = {1, 2, 3};
    TFileStamp stamp;
    ASSERT_EQ(ReadWholeFile(dir / "User1.qf", data, SIZE_MAX, &stamp), TFileRead::Ok);
    EXPECT_EQ(Bytes(data), content);
    EXPECT_TRUE(stamp.Exists);
    // The stamp must describe the file that was read: its inode, its size and the same digest that
    // DigestOf gives for the bytes in memory.
    EXPECT_EQ(stamp.Id.Object, InodeOf(dir / "User1.qf"));
    EXPECT_EQ(stamp.Size, 200000);
    EXPECT_EQ(stamp.Digest, DigestOf(content.data(), content.size()));

    // Emptied first, so the bytes of the read above cannot pass for those read through the link.
    data.clear();
    ASSERT_EQ(ReadWholeFile(dir / "link.qf", data), TFileRead::Ok);
    EXPECT_EQ(Bytes(data), content);

    WriteBytes(dir / "empty.qf", {});
    // The buffer still holds 200000 bytes here; reading an empty file has to succeed and empty it.
    ASSERT_EQ(ReadWholeFile(dir / "empty.qf", data), TFileRead::Ok);
    EXPECT_TRUE(data.empty());
}

TEST(ReadFileHead, ReadsTheFirstBytesOfALongerFileAndAShorterOneWhole)
{
    TTempDir dir;
    const auto content = Pattern(1000, 5);
    WriteBytes(dir / "User1.qf", content);
    // The expected count is the smaller of the length asked for and the file's 1000 bytes, tried
    // one below, at and one above the size. SIZE_MAX must act as no limit, since a buffer of that
    // size could not be allocated.
    const struct {
        size_t length;
        size_t expected;
    } cases[] = {{0, 0}, {1, 1}, {999, 999}, {1000, 1000}, {1001, 1000}, {SIZE_MAX, 1000}};
    for (const auto& c : cases) {
        // One old byte, so that the case of length 0 shows the buffer being emptied and not merely
        // left alone.
        TByteBuffer data = {9};
        ASSERT_EQ(ReadFileHead(dir / "User1.qf", data, c.length), TFileRead::Ok) << c.length;
        EXPECT_EQ(Bytes(data), std::vector<uint8_t>(content.begin(), content.begin() + c.expected))
            << c.length;
    }
}

// A listing reads one head after another through the same two buffers: each read holds exactly
// its own file's head, however long the bytes the memory held before, and a failed read leaves
// the head read last.
TEST(ReadFileHead, ReadsFileAfterFileThroughOneSpareBuffer)
{
    TTempDir dir;
    const struct {
        const char* name;
        std::vector<uint8_t> content;
    } files[] = {{"long.qf", Pattern(5000, 1)},
                 {"short.qf", Pattern(300, 2)},
                 {"empty.qf", {}},
                 {"middle.qf", Pattern(2500, 3)},
                 {"long-again.qf", Pattern(5000, 4)}};
    for (const auto& f : files)
        WriteBytes(dir / f.name, f.content);
    // Both buffers live across the loop. The heads go through 4000, 300, 0, 2500 and 4000 bytes,
    // so the memory is reused for shrinking as well as growing contents.
    TByteBuffer data, spare;
    for (const auto& f : files) {
        ASSERT_EQ(ReadFileHead(dir / f.name, data, 4000, nullptr, &spare), TFileRead::Ok) << f.name;
        const size_t held = std::min<size_t>(4000, f.content.size());
        EXPECT_EQ(Bytes(data), std::vector<uint8_t>(f.content.begin(), f.content.begin() + held))
            << f.name;
        // Copied before the failing read, which gets the same two buffers and must not disturb the
        // head held in data.
        const std::vector<uint8_t> read = Bytes(data);
        EXPECT_EQ(ReadFileHead(dir / "missing.qf", data, 4000, nullptr, &spare),
                  TFileRead::OpenFailed);
        EXPECT_EQ(Bytes(data), read) << f.name;
    }
}

TEST(ReadWholeFile, RefusesAnythingButARegularFileWithoutBlocking)
{
    // Opening a FIFO for reading normally waits for a writer, and none exists here; /dev/zero
    // would never come to an end.
    Watchdog watchdog;
    TTempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_symlink("folder", dir / "link-to-folder");
    // Covers an empty name, a missing file, a folder directly and through a link, a FIFO and two
    // character devices. All give the same result, OpenFailed.
    const std::string paths[] = {
        "",           dir / "missing.qf", dir / "folder", dir / "link-to-folder",
        dir / "fifo", "/dev/null",        "/dev/zero"};
    for (const std::string& path : paths) {
        // Both calls share this buffer, and its two bytes must survive the two failures.
        TByteBuffer data = {9, 9};
        EXPECT_EQ(ReadWholeFile(path, data), TFileRead::OpenFailed) << path;
        EXPECT_EQ(ReadFileHead(path, data, 100), TFileRead::OpenFailed) << path;
        EXPECT_EQ(Bytes(data), (std::vector<uint8_t>{9, 9})) << path;
    }
}

TEST(ReadWholeFile, RefusesAFileLargerThanTheLimitBeforeAllocating)
{
    TTempDir dir;
    WriteBytes(dir / "big.qf", Pattern(1000, 1));
    TByteBuffer data = {9};
    // The limit is inclusive: 999 refuses the 1000 bytes and 1000 admits them. A file over the
    // limit is reported as NoMemory, with the buffer unchanged.
    EXPECT_EQ(ReadWholeFile(dir / "big.qf", data, 999), TFileRead::NoMemory);
    EXPECT_EQ(Bytes(data), std::vector<uint8_t>{9});
    EXPECT_EQ(ReadWholeFile(dir / "big.qf", data, 1000), TFileRead::Ok);
}

TEST(WriteWholeFile, CreatesANewFileWithTheUmaskApplied)
{
    TTempDir dir;
    // The mask belongs to the whole process, so it is kept and put back after the two writes;
    // otherwise later tests would create files with it.
    const mode_t saved = umask(027);
    const auto content = Pattern(100000, 5);
    EXPECT_EQ(Write(dir / "User1.qf", content), TFileWrite::Ok);
    EXPECT_EQ(WriteWholeFile(dir / "private.qf", content.data(), content.size(),
                             TSymlinkPolicy::Follow, 0600),
              TFileWrite::Ok);
    umask(saved);
    EXPECT_EQ(ReadBytes(dir / "User1.qf"), content);
    // 0640 is 0666 with the bits of 027 removed. The 0600 asked for on the other file has none of
    // those bits, so it comes out unchanged.
    EXPECT_EQ(ModeOf(dir / "User1.qf"), 0640u);
    EXPECT_EQ(ModeOf(dir / "private.qf"), 0600u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"User1.qf", "private.qf"}));
}

TEST(WriteWholeFile, ReplacesTheFileByRenameKeepingItsModeAndOwner)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    WriteBytes(path, Pattern(5000, 1));
    // An unusual mode, which common umasks do not produce from 0666, so finding it afterwards
    // shows that it was taken from the old file.
    chmod(path.c_str(), 0604);
    // Giving a file to another user needs privilege, so the owner and group are checked only when
    // the tests run as root.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    const ino_t before = InodeOf(path);

    const auto content = Pattern(3000, 2);
    ASSERT_EQ(Write(path, content), TFileWrite::Ok);
    EXPECT_EQ(ReadBytes(path), content);
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode. An equal number would mean that the old file itself was overwritten.
    EXPECT_NE(InodeOf(path), before) << "written in place, not renamed over";
    EXPECT_EQ(ModeOf(path), 0604u);
    if (root) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"});

    // An empty vector may hand over a null data pointer with size 0; the write must still succeed
    // and leave an empty file.
    ASSERT_EQ(Write(path, {}), TFileWrite::Ok);
    EXPECT_TRUE(ReadBytes(path).empty());
}

TEST(WriteWholeFile, FollowsAChainOfSymlinksToTheRealFile)
{
    TTempDir dir;
    fs::create_directory(dir / "saves");
    WriteBytes(dir / "saves/User1.qf", Pattern(100, 1));
    // A relative target is resolved from the folder of the link, while the next link is absolute,
    // so the chain covers both kinds.
    fs::create_symlink("saves/User1.qf", dir / "second");
    fs::create_symlink(dir / "second", dir / "first");

    const auto content = Pattern(200, 9);
    ASSERT_EQ(Write(dir / "first", content), TFileWrite::Ok);
    EXPECT_EQ(ReadBytes(dir / "saves/User1.qf"), content);
    // Renaming over the name that was passed in would have turned the first link into a regular
    // file and left the real one old.
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_TRUE(fs::is_symlink(dir / "second"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"first", "saves", "second"}));
    EXPECT_EQ(fs::directory_iterator(dir / "saves")->path().filename(), "User1.qf");
}

TEST(WriteWholeFile, RefusesNamesThatCannotBeCreatedAndTouchesNothing)
{
    Watchdog watchdog;
    TTempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    // Each link names the other, so following them never reaches a file; the write has to give up
    // instead of going round.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    const std::string paths[] = {
        "",           dir / "missing/User1.qf", dir / "folder", dir / "folder/",
        dir / "fifo", dir / "loop-a",           "/dev/null"};
    // Listed before the writes, so that a temporary file left by a refused write shows up as an
    // extra entry.
    const auto before = dir.Entries();
    for (const std::string& path : paths)
        EXPECT_EQ(Write(path, Pattern(10, 1)), TFileWrite::CreateFailed) << path;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(WriteWholeFile, SweepsTemporaryFilesOfTheSameTargetOnly)
{
    TTempDir dir;
    // Near misses that must stay, in order: a suffix of two characters, another target's name, a
    // dot within the suffix, and no leading dot. The two files written below have the full form,
    // with six letters or digits at the end, and must go.
    const std::vector<std::string> others = {".User1.qf.tmp-ab", ".User2.qf.tmp-AbC123",
                                             ".User1.qf.tmp-A.C123", "User1.qf.tmp-AbC123"};
    for (const std::string& name : others)
        WriteBytes(dir / name, {1});
    WriteBytes(dir / ".User1.qf.tmp-AbC123", {1});
    WriteBytes(dir / ".User1.qf.tmp-000000", {1});

    ASSERT_EQ(Write(dir / "User1.qf", Pattern(10, 1)), TFileWrite::Ok);
    auto expected = others;
    expected.push_back("User1.qf");
    // Vectors compare in order, and the added name has to take its sorted place among the others
    // to match the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

// A write that the system cuts short (here a file size limit one byte under the file, its
// signal ignored as the editors do) fails, and the file stays as it was; one that fits is written.
TEST(WriteWholeFile, AWriteCutShortByAFileSizeLimitFailsAndLeavesTheFile)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    const std::vector<uint8_t> old(1000, 1), bytes(100000, 2);
    // The file is 100000 bytes, so the first limit stops the write one byte short and the second
    // lets it fit exactly.
    for (const rlim_t limit : {rlim_t{99999}, rlim_t{100000}}) {
        SCOPED_TRACE(limit);
        WriteBytes(path, old);
        // The limit is set in a child because it applies to the whole process, and an unprivileged
        // process cannot raise its hard limit again.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default this signal ends the process. When it is ignored, the write call fails
            // with an error that WriteWholeFile can report.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{limit, limit};
            const bool written = setrlimit(RLIMIT_FSIZE, &cap) == 0 &&
                                 WriteWholeFile(path, bytes.data(), bytes.size(),
                                                TSymlinkPolicy::Follow) == TFileWrite::Ok;
            // _exit skips destructors and exit handlers, so the child neither removes the
            // temporary directory the parent still needs nor carries on with the test run.
            _exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Separates a write that failed in order from a child ended by a signal, whose exit status
        // would mean nothing.
        ASSERT_TRUE(WIFEXITED(status));
        const bool fits = limit >= bytes.size();
        EXPECT_EQ(WEXITSTATUS(status), fits ? 0 : 1);
        EXPECT_TRUE(ReadBytes(path) == (fits ? bytes : old));
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"}) << "a temporary was left";
    }
}

TEST(WriteWholeFile, ReportsEachStepToTheCheckpoint)
{
    TTempDir dir;
    RecordedSteps.clear();
    {
        const TScopedValue<void (*)(const char*)> hook(WriteCheckpoint, RecordStep);
        ASSERT_EQ(Write(dir / "User1.qf", Pattern(600000, 1)), TFileWrite::Ok);
    }
    // Five steps are open, at least two writes, fsync and rename. The check also keeps the indexes
    // below within the list.
    ASSERT_GE(RecordedSteps.size(), 5u);
    EXPECT_STREQ(RecordedSteps.front(), "open");
    // Covers all but the first and the last two steps: with five recorded, indexes 1 and 2. Adding
    // 2 on the left avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 2 < RecordedSteps.size(); ++i)
        EXPECT_STREQ(RecordedSteps[i], "write") << i;
    EXPECT_STREQ(RecordedSteps[RecordedSteps.size() - 2], "fsync");
    EXPECT_STREQ(RecordedSteps.back(), "rename");
}

// A replace says when its rename was done: after the temporary's flush, before the step after
// the rename. The save road counts its wait for a late write into the old file from then.
TEST(WriteFile, AReplaceSaysWhenItsRenameWasDone)
{
    using Clock = std::chrono::steady_clock;
    // Static, so that the lambda can use them without a capture; only a lambda without captures
    // converts to the plain function pointer of the hook.
    static Clock::time_point flushed, renamed;
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    WriteBytes(path, Pattern(1000, 1));
    const TScopedValue<void (*)(const char*)> hook(WriteCheckpoint, [](const char* step) {
        if (std::string(step) == "fsync")
            flushed = Clock::now();
        if (std::string(step) == "rename")
            renamed = Clock::now();
    });
    const TFileWriteResult written = Write(path, Pattern(1000, 2));
    ASSERT_EQ(written, TFileWrite::Ok);
    // The hook runs after a step is done, so the reported time must lie between the two times
    // noted: flushed, then Renamed, then renamed. The steady clock does not go back, which makes
    // the order dependable.
    EXPECT_GE(written.Renamed, flushed);
    EXPECT_LE(written.Renamed, renamed);
}

// A process killed at any step leaves the old file or the new one, whole; the next write of the
// same file clears the temporary file that the killed one left.
TEST(WriteWholeFile, AKillAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    const auto oldContent = Pattern(300000, 1);
    const auto newContent = Pattern(300000, 2);
    RecordedSteps.clear();
    WriteBytes(path, oldContent);
    {
        // A trial run that replaces a file of the same size, to learn the steps. Each step then
        // gets its own kill below.
        const TScopedValue<void (*)(const char*)> hook(WriteCheckpoint, RecordStep);
        ASSERT_EQ(Write(path, oldContent), TFileWrite::Ok);
    }
    const std::vector<const char*> steps = RecordedSteps;

    for (size_t k = 0; k < steps.size(); ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // KillAt lowers the counter before testing it, so the step at index 0 needs the value
            // 1.
            KillAtStep = static_cast<int>(k) + 1;
            // Set without a scoped value, because the hook exists only in the child, which never
            // returns to the test.
            WriteCheckpoint = KillAt;
            Write(path, newContent);
            // Reached only if no step killed the child; the parent's check for a signal then
            // fails.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "step " << k;
        // The step is reported after the rename, so a kill there finds the new content and no
        // temporary: one entry. At any earlier step the old file and the temporary are both
        // present: two entries.
        const bool renamed = std::string(steps[k]) == "rename";
        EXPECT_EQ(ReadBytes(path), renamed ? newContent : oldContent)
            << "killed after " << steps[k];
        EXPECT_EQ(dir.Entries().size(), renamed ? 1u : 2u) << "killed after " << steps[k];

        // Clears the temporary left by the killed child and also puts the old content back for the
        // next round.
        ASSERT_EQ(Write(path, oldContent), TFileWrite::Ok);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"});
    }
}

// A file our writers replace is whole when it is renamed into place, and the next load, however
// soon, reads it once: its change time is not its modification time, which is what a reader
// waits on for a file written in place a moment ago. Each way a file is replaced: from a buffer,
// as a copy of another file, and as the file itself with a few bytes changed.
TEST(WriteFile, AReplacedFileIsReadOnceRightAfterItsWrite)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    const std::vector<uint8_t> bytes(100000, 0x5A);
    const std::vector<TFilePatch> changes = {{10, {1, 2, 3}}};
    // Each writer is reduced to its TSysError, so that one loop can check all three although their
    // calls return different types.
    const std::function<TSysError()> writers[] = {
        [&] {
            return WriteWholeFile(path, bytes.data(), bytes.size(), TSymlinkPolicy::Follow).Error;
        },
        [&] { return CopyFile(dir / "source.qf", path); },
        [&] {
            // Must stay open until WriteFile returns, since the source passed to it points at this
            // file. It is also the file being replaced; the rename takes away its name but not the
            // open content.
            const TOpenedFile file = OpenRegularFile(path);
            TWriteOptions options;
            return WriteFile(path, {nullptr, bytes.size(), &file.File, &changes}, options).Error;
        },
    };
    for (size_t w = 0; w < std::size(writers); ++w) {
        SCOPED_TRACE("writer " + std::to_string(w));
        WriteBytes(path, bytes);
        WriteBytes(dir / "source.qf", bytes);
        ASSERT_FALSE(writers[w]().Failed());
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // A rename updates the change time and leaves the modification time of the last write.
        // Seconds and nanoseconds must both match for the file to count as written in place.
        EXPECT_FALSE(st.st_mtim.tv_sec == st.st_ctim.tv_sec &&
                     st.st_mtim.tv_nsec == st.st_ctim.tv_nsec)
            << "a replaced file looks written in place";
        const TScopedValue<void (*)(int)> hook(ReadCheckpoint, [](int) { ++ReadsSeen; });
        // Reset after the write, so that only reads made by the load below are counted.
        ReadsSeen = 0;
        TByteBuffer data;
        ASSERT_EQ(ReadWholeFile(path, data), TFileRead::Ok);
        EXPECT_EQ(ReadsSeen, 1) << "the load read the file again";
    }
}

// The digest is xxHash64 (seed 0), whose published values it gives, and a file digested in
// chunks, as the .BAK's note of a large save is, gets the digest of its bytes taken at once,
// on either side of every boundary of the stripes and the chunks.
TEST(DigestWholeFd, GivesTheDigestOfTheWholeFileWhateverItsSize)
{
    const std::string empty, a = "a", abc = "abc";
    EXPECT_EQ(DigestOf(nullptr, 0), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(DigestOf(reinterpret_cast<const uint8_t*>(a.data()), 1), 0xD24EC4F1A98C6E5Bull);
    EXPECT_EQ(DigestOf(reinterpret_cast<const uint8_t*>(abc.data()), 3), 0x44BC2CF5AD770999ull);
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    constexpr size_t Chunk = 1 << 20;
    // Sizes around 32 test the stripe edge, and those around Chunk the chunk edge. The last is
    // three chunks, one more stripe and 13 bytes over.
    for (const size_t size : {size_t{0}, size_t{31}, size_t{32}, size_t{33}, size_t{100}, Chunk - 1,
                              Chunk, Chunk + 31, Chunk + 32, 3 * Chunk + 45}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size);
        // Adding i / 977 stops the bytes repeating every 256, so chunks taken in the wrong order
        // change the digest: byte 0 is 0, while the first byte of the second chunk is 49.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 977);
        WriteBytes(path, bytes);
        const TOpenedFile file = OpenRegularFile(path);
        TFileStamp stamp;
        ASSERT_EQ(DigestWholeFd(file.File, stamp), TFileRead::Ok);
        EXPECT_EQ(stamp.Digest, DigestOf(bytes.data(), bytes.size()));
        EXPECT_EQ(stamp.Size, static_cast<int64_t>(size));
    }
}

TEST(CopyFile, CopiesContentAndModeAndReplacesASymlinkInsteadOfFollowingIt)
{
    TTempDir dir;
    const auto content = Pattern(70000, 4);
    WriteBytes(dir / "User1.qf", content);
    chmod((dir / "User1.qf").c_str(), 0640);
    ASSERT_FALSE(CopyFile(dir / "User1.qf", dir / "User1.BAK").Failed());
    EXPECT_EQ(ReadBytes(dir / "User1.BAK"), content);
    EXPECT_EQ(ModeOf(dir / "User1.BAK"), 0640u);

    // The file behind the link. A copy that followed the link would overwrite these three bytes.
    WriteBytes(dir / "precious", {7, 7, 7});
    fs::create_symlink("precious", dir / "User2.BAK");
    ASSERT_FALSE(CopyFile(dir / "User1.qf", dir / "User2.BAK").Failed());
    EXPECT_FALSE(fs::is_symlink(dir / "User2.BAK"));
    EXPECT_EQ(ReadBytes(dir / "User2.BAK"), content);
    EXPECT_EQ(ReadBytes(dir / "precious"), (std::vector<uint8_t>{7, 7, 7}));
}

TEST(CopyFile, FailsForASourceThatIsNoRegularFileAndLeavesTheTarget)
{
    Watchdog watchdog;
    TTempDir dir;
    WriteBytes(dir / "User1.BAK", {1, 2});
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    // The target exists beforehand and must keep its two bytes, so a bad source has to be noticed
    // before the target is replaced.
    for (const std::string& from : {dir / "missing.qf", dir / "folder", dir / "fifo"}) {
        EXPECT_TRUE(CopyFile(from, dir / "User1.BAK").Failed()) << from;
        EXPECT_EQ(ReadBytes(dir / "User1.BAK"), (std::vector<uint8_t>{1, 2})) << from;
    }
}

TEST(DeleteFile, RemovesAFileAndReportsWhatItCouldNotRemove)
{
    TTempDir dir;
    WriteBytes(dir / "User1.BAK", {1});
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(DeleteFile(dir / "User1.BAK").Failed());
    EXPECT_FALSE(fs::exists(dir / "User1.BAK"));
    // The file is already gone, so a second delete reports ENOENT and does not count as a success.
    EXPECT_EQ(DeleteFile(dir / "User1.BAK"), SysError("remove", ENOENT));
    // The folder is empty, so a call that also removes empty directories would succeed here;
    // DeleteFile must refuse it with EISDIR.
    EXPECT_EQ(DeleteFile(dir / "folder"), SysError("remove", EISDIR));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

// A failure carries the system's own reason from the step that failed, so that a message can
// name it without guessing afterwards.
TEST(FileErrors, AFailureCarriesTheReasonOfTheStepThatFailed)
{
    Watchdog watchdog;
    TTempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
    WriteBytes(dir / "User1.qf", Pattern(10, 1));
    TByteBuffer data;
    // The calls run while this array is being filled, in the order listed, so every result is in
    // hand before the first comparison.
    const struct {
        const char* what;
        TSysError error;
        TSysError expected;
    } cases[] = {
        {"read of a missing file", ReadWholeFile(dir / "missing.qf", data).Error,
         SysError("open", ENOENT)},
        {"read of a folder", ReadWholeFile(dir / "folder", data).Error, SysError("open", EISDIR)},
        {"read of a FIFO", ReadFileHead(dir / "fifo", data, 10).Error,
         ProgramError("open", NotRegularFile)},
        {"read of a file too large", ReadWholeFile(dir / "User1.qf", data, 5).Error,
         SysError("allocate", EFBIG)},
        {"write into a missing folder", Write(dir / "missing/User1.qf", Pattern(10, 1)).Error,
         SysError("create", ENOENT)},
        {"write over a FIFO", Write(dir / "fifo", Pattern(10, 1)).Error,
         ProgramError("open", NotRegularFile)},
        {"copy of a missing file", CopyFile(dir / "missing.qf", dir / "User1.BAK"),
         SysError("open", ENOENT)},
        {"copy onto itself", CopyFile(dir / "User1.qf", dir / "User1.qf"),
         ProgramError("open", SameFileTwice)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, c.expected) << c.what << ": " << c.error.Step << " " << c.error.Code;
        // Compares the step names as text, so equal names match even when they are stored at
        // different addresses.
        EXPECT_STREQ(c.error.Step, c.expected.Step) << c.what;
    }
    EXPECT_EQ(SysErrorMessage(SysError("open", ENOENT)),
              "そのようなファイルやフォルダーはありません");
    // This code comes out in the C library's English wording, unlike ENOENT above, which has a
    // Japanese text.
    EXPECT_EQ(SysErrorMessage(SysError("open", EBADMSG)), "Bad message");
    EXPECT_EQ(SysErrorMessage(ProgramError("open", NotRegularFile)),
              "通常のファイルではありません");
}

namespace {

// A function of its own because a failed ASSERT returns from the function it stands in. That
// return destroys the scoped value, which must put the hook back.
void FailWithTheHookSet()
{
    const TScopedValue<void (*)(const char*)> hook(WriteCheckpoint, RecordStep);
    ASSERT_TRUE(false) << "a failed assertion returns from here";
}

} // namespace

// A hook set for one test is unset when an assertion ends that test early, so no later test of
// the binary writes through it.
TEST(ScopedHook, AFailedAssertionLeavesTheHookAsItWas)
{
    ASSERT_EQ(WriteCheckpoint, nullptr);
    // Catches the expected failure, so it does not count against this test. The statement given to
    // this macro cannot use local variables of the test, which a call to a free function avoids.
    EXPECT_FATAL_FAILURE(FailWithTheHookSet(), "a failed assertion returns from here");
    EXPECT_EQ(WriteCheckpoint, nullptr);
}
