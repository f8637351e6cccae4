// The save road in one process: the lock against other writers (another descriptor of the same
// file stands for another process, as flock locks belong to open files), the guard against a
// save written since its load, the version step, and the rule that picks a replace or a rewrite.
#include "savefile/saveroad.h"

#include "savefile/history.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::TScopedValue;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

std::string ExpectedChangedText(const std::string& path)
{
    return "ファイル " + path +
           " は読み込んだ後に変更されています（ゲームなどほかのプログラムが書き込んだ可能性があります）。上書きしますか？";
}

ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(const TFd& fd)
{
    struct stat st;
    return fstat(static_cast<int>(fd.Get()), &st) == 0 ? st.st_ino : 0;
}

// Another writer's hold on a file: its own open file with an exclusive flock.
class THold {
public:
    explicit THold(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold " + path);
    }
    ~THold() { Release(); }
    void Release()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// The save loaded into an image as the editors load it.
struct TLoaded {
    TTempDir dir;
    std::string save = dir / "User1.qf";
    std::string backup = dir / "User1.BAK";
    TZubFileDump image{nullptr};
    std::vector<uint8_t> edited;
    TLoaded()
    {
        savefixture::WriteFixtureSave(save);
        image.FileName = save;
        if (!image.Load())
            throw std::runtime_error("cannot load the fixture");
        image.WriteByte(0x5A, 100);
        edited = savefixture::MakeSave();
        edited[100] = 0x5A;
    }
};

} // namespace

TEST(TFileLock, OneWriterAtATimeAndNeverAFileThatIsNoSave)
{
    TTempDir dir;
    const std::string save = dir / "User1.qf";
    WriteBytes(save, {1, 2, 3});
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

    TFileLock first, second;
    ASSERT_EQ(first.TryLock(save), TFileLock::Locked);
    EXPECT_NE(fcntl(static_cast<int>(first.File().Get()), F_GETFD) & FD_CLOEXEC, 0)
        << "a started program would inherit the lock";
    EXPECT_EQ(second.TryLock(save), TFileLock::Busy);
    std::vector<int> waited;
    EXPECT_EQ(second.Lock(save, 200,
                          [&](int elapsed) {
                              waited.push_back(elapsed);
                              usleep(TFileLock::PollIntervalMs * 1000);
                          }),
              TFileLock::Busy);
    EXPECT_FALSE(waited.empty()) << "the wait never gave the caller its turn";
    first.Unlock();
    EXPECT_EQ(second.TryLock(save), TFileLock::Locked);

    EXPECT_EQ(first.TryLock(dir / "missing.qf"), TFileLock::Missing);
    EXPECT_EQ(first.TryLock(dir / "folder"), TFileLock::Failed);
    EXPECT_EQ(first.TryLock(dir / "fifo"), TFileLock::Failed);
    EXPECT_EQ(first.TryLock("/dev/zero"), TFileLock::Failed);
}

// A writer that waited on the old file while another renamed a new one into place must end up
// holding the file the name now stands for, not the old one nobody will look at again.
TEST(TFileLock, AWaitingWriterFollowsTheFileRenamedIntoPlace)
{
    TTempDir dir;
    const std::string save = dir / "User1.qf";
    WriteBytes(save, {1});
    WriteBytes(dir / "new", {2});
    THold oldFile(save);
    auto newFile = std::make_unique<THold>(dir / "new");

    std::atomic<int> result{-1};
    ino_t lockedInode = 0;
    TFileLock waiting;
    std::thread writer([&] {
        result = waiting.Lock(save, 10000).Status;
        lockedInode = InodeOf(waiting.File());
    });
    usleep(100 * 1000);
    ASSERT_EQ(rename((dir / "new").c_str(), save.c_str()), 0);
    oldFile.Release();
    usleep(200 * 1000);
    EXPECT_EQ(result, -1) << "locked the old file while the new one was still held";
    newFile.reset();
    writer.join();
    EXPECT_EQ(result, TFileLock::Locked);
    EXPECT_EQ(lockedInode, InodeOf(save));
}

namespace {

std::string RenamedFrom;
// Renames RenamedFrom over the path being locked, once.
void RenameOverOnce(const char* path)
{
    if (!RenamedFrom.empty() && rename(RenamedFrom.c_str(), path) == 0)
        RenamedFrom.clear();
}

} // namespace

// A writer that replaced the save between the open and the flock (nobody held either file): the
// lock must end on the file the name stands for now, or the road would guard and write behind
// a lock that keeps no other writer out.
TEST(TFileLock, AFileRenamedIntoPlaceBetweenTheOpenAndTheFlockIsTheOneLocked)
{
    TTempDir dir;
    const std::string save = dir / "User1.qf";
    WriteBytes(save, {1});
    WriteBytes(dir / "new", {2});
    const ino_t renamed = InodeOf(dir / "new");
    const TScopedValue<std::string> from(RenamedFrom, dir / "new");
    const TScopedValue<void (*)(const char*)> hook(LockCheckpoint, RenameOverOnce);
    TFileLock lock;
    ASSERT_EQ(lock.TryLock(save), TFileLock::Locked);
    EXPECT_TRUE(RenamedFrom.empty()) << "the hook never ran";
    EXPECT_EQ(InodeOf(lock.File()), renamed);
    EXPECT_EQ(InodeOf(save), renamed);
    TFileLock other;
    EXPECT_EQ(other.TryLock(save), TFileLock::Busy) << "the file at the name is not locked";
}

// Only leftovers no live writer holds are swept; a temporary another writer is still filling
// stays, so its rename does not fail.
TEST(WriteFile, SweepsOnlyTemporariesThatNoWriterHolds)
{
    TTempDir dir;
    WriteBytes(dir / ".User1.qf.tmp-Held01", {1});
    WriteBytes(dir / ".User1.qf.tmp-Left01", {1});
    THold live(dir / ".User1.qf.tmp-Held01");
    const std::vector<uint8_t> content(1000, 3);
    ASSERT_EQ(
        WriteWholeFile(dir / "User1.qf", content.data(), content.size(), TSymlinkPolicy::Follow),
        TFileWrite::Ok);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".User1.qf.tmp-Held01", "User1.qf"}));
}

// Replace where that keeps the file what it is, rewrite in place where it would not (and where
// the caller allows it), never cut a hard link off behind the caller's back.
TEST(WriteFile, ReplacesWhereThatKeepsTheFileWholeAndRewritesWhereItWouldNot)
{
    struct Case {
        const char* what;
        bool hardLink;
        bool mayRewrite;
        bool rewritten; // the same inode afterwards
    };
    const Case cases[] = {
        {"one link (control)", false, true, false},
        {"a hard link, rewrite allowed", true, true, true},
        {"a hard link, replace only: the other name keeps the old bytes", true, false, false},
    };
    const std::vector<uint8_t> old(5000, 1), shorter(3000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const std::string path = dir / "User1.qf";
        WriteBytes(path, old);
        if (c.hardLink)
            fs::create_hard_link(path, dir / "other.qf");
        const ino_t before = InodeOf(path);
        TWriteOptions options;
        options.MayRewrite = c.mayRewrite;
        TFileStamp written;
        ASSERT_EQ(WriteFile(path, {shorter.data(), shorter.size()}, options, &written),
                  TFileWrite::Ok);
        EXPECT_EQ(ReadBytes(path), shorter) << "a rewrite must cut off the old tail";
        EXPECT_EQ(InodeOf(path) == before, c.rewritten);
        EXPECT_EQ(written.Id.Object, InodeOf(path));
        EXPECT_EQ(written.Digest, DigestOf(shorter.data(), shorter.size()));
        if (c.hardLink) {
            EXPECT_EQ(ReadBytes(dir / "other.qf"), c.rewritten ? shorter : old);
        }
    }
}

// The replaced file keeps its ACL and extended attributes, and loses none that a folder's
// default ACL would have given the new file.
TEST(WriteFile, AReplaceKeepsTheFilesAclAndAttributes)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    WriteBytes(path, {1, 2, 3});
    const std::string note = "kept";
    if (setxattr(path.c_str(), "user.qfedit", note.data(), note.size(), 0) != 0)
        GTEST_SKIP() << "the temp folder's file system keeps no user attributes";
    ASSERT_EQ(
        std::system(("setfacl -m u:65534:r " + path + " && setfacl -d -m u:65534:rwx " + dir.Path())
                        .c_str()),
        0);
    const auto attribute = [&](const char* name) {
        char value[256];
        const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
        return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
    };
    const std::string acl = attribute("system.posix_acl_access");

    TWriteOptions options;
    options.MayRewrite = true;
    const std::vector<uint8_t> content(100, 9);
    const ino_t before = InodeOf(path);
    ASSERT_EQ(WriteFile(path, {content.data(), content.size()}, options), TFileWrite::Ok);
    EXPECT_NE(InodeOf(path), before) << "rewritten, though a replace could keep everything";
    EXPECT_EQ(attribute("user.qfedit"), note);
    EXPECT_EQ(attribute("system.posix_acl_access"), acl);
}

TEST(TSaveRoad, TheGuardAsksOnlyWhenTheBytesOnDiskAreNotTheOnesLoaded)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& save)> otherWriter;
        bool asks;
    };
    const std::vector<uint8_t> theirs = [] {
        auto bytes = savefixture::MakeSave();
        bytes[200] ^= 0xFF;
        return bytes;
    }();
    const Case cases[] = {
        {"nothing changed (control)", [](const std::string&) {}, false},
        {"touched",
         [](const std::string& s) { ASSERT_EQ(utimensat(AT_FDCWD, s.c_str(), nullptr, 0), 0); },
         false},
        {"the same bytes renamed into place",
         [](const std::string& s) {
             ASSERT_TRUE(savefixture::WriteFixtureSave(s + ".new"));
             fs::rename(s + ".new", s);
         },
         false},
        {"other bytes written in place, times put back",
         [&](const std::string& s) {
             struct stat st;
             ASSERT_EQ(stat(s.c_str(), &st), 0);
             const int fd = open(s.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0),
                       static_cast<ssize_t>(theirs.size()));
             const timespec times[2] = {st.st_atim, st.st_mtim};
             futimens(fd, times);
             close(fd);
         },
         true},
        {"other bytes renamed into place",
         [&](const std::string& s) {
             WriteBytes(s + ".new", theirs);
             fs::rename(s + ".new", s);
         },
         true},
        {"deleted", [](const std::string& s) { fs::remove(s); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaded loaded;
        c.otherWriter(loaded.save);
        const bool gone = !fs::exists(loaded.save);
        const std::vector<uint8_t> onDisk = gone ? std::vector<uint8_t>{} : ReadBytes(loaded.save);

        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = loaded.save;
        int asked = 0;
        bool answer = false;
        TSaveSteps steps;
        steps.BackUp = &backup;
        steps.OverwriteChanged = [&] {
            ++asked;
            return answer;
        };
        if (c.asks) {
            TSaveRoad road;
            EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Declined);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(road.ErrMsg, ExpectedChangedText(loaded.save));
            EXPECT_EQ(fs::exists(loaded.save), !gone);
            if (!gone) {
                EXPECT_EQ(ReadBytes(loaded.save), onDisk)
                    << "いいえ wrote over the other writer's bytes";
            }
            EXPECT_FALSE(fs::exists(loaded.backup));
            answer = true;
        }
        {
            TSaveRoad road;
            EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Written) << road.ErrMsg;
        }
        EXPECT_EQ(asked, c.asks ? 2 : 0);
        EXPECT_EQ(ReadBytes(loaded.save), loaded.edited);
        EXPECT_EQ(fs::exists(loaded.backup), !gone);
        if (!gone) {
            EXPECT_EQ(ReadBytes(loaded.backup), onDisk);
        }

        // What was written is what the next write compares with.
        TSaveRoad again;
        EXPECT_EQ(again.Save(loaded.image, steps), TSaveResult::Written);
        EXPECT_EQ(asked, c.asks ? 2 : 0);
    }
}

TEST(TSaveRoad, AnotherWritersLockMakesTheWriteWaitAndAtLastGiveUpWritingNothing)
{
    TLoaded loaded;
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = loaded.save;
    TSaveSteps steps;
    steps.BackUp = &backup;
    steps.LockTimeoutMs = 300;
    int pauses = 0;
    steps.Pause = [&](int) {
        ++pauses;
        usleep(TFileLock::PollIntervalMs * 1000);
    };
    {
        THold other(loaded.save);
        TSaveRoad road;
        EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Busy);
        EXPECT_EQ(
            road.ErrMsg,
            "ファイル " + loaded.save +
                " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。");
        EXPECT_GT(pauses, 0);
        EXPECT_EQ(ReadBytes(loaded.save), savefixture::MakeSave());
        EXPECT_FALSE(fs::exists(loaded.backup));
    }
    steps.LockTimeoutMs = 10000;
    auto other = std::make_unique<THold>(loaded.save);
    std::thread release([&] {
        usleep(300 * 1000);
        other.reset();
    });
    TSaveRoad road;
    EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Written) << road.ErrMsg;
    release.join();
    EXPECT_EQ(ReadBytes(loaded.save), loaded.edited);
    EXPECT_EQ(ReadBytes(loaded.backup), savefixture::MakeSave());
}

// The version step sees the file as it is on disk, before the backup replaces anything, and a
// version that cannot be kept stops the write.
TEST(TSaveRoad, TheVersionStepSeesTheFileBeforeTheBackupAndCanStopTheWrite)
{
    TLoaded loaded;
    WriteBytes(loaded.backup, {4, 4});
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = loaded.save;
    TSaveSteps steps;
    steps.BackUp = &backup;
    TByteBuffer kept;
    std::vector<uint8_t> backUpThen;
    steps.KeepInHistory = [&](const TFd& fd) {
        ReadWholeFd(fd, kept);
        backUpThen = ReadBytes(loaded.backup);
        return THistoryKeep{THistoryKeep::Stop, "版を残せません"};
    };
    TSaveRoad road;
    EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Failed);
    EXPECT_EQ(road.ErrMsg, "版を残せません");
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), savefixture::MakeSave());
    EXPECT_EQ(backUpThen, (std::vector<uint8_t>{4, 4}));
    EXPECT_EQ(ReadBytes(loaded.save), savefixture::MakeSave());
    EXPECT_EQ(ReadBytes(loaded.backup), (std::vector<uint8_t>{4, 4}));
}

// A backup that fails asks whether to write without one; a caller that has no one to ask has not
// said yes, and nothing is written.
TEST(TSaveRoad, AFailedBackupWritesOnlyWhenTheQuestionIsAnsweredYes)
{
    const struct {
        const char* what;
        std::function<bool(const AnsiString&, const AnsiString&)> answer;
        TSaveResult result;
    } cases[] = {
        {"nobody to ask", nullptr, TSaveResult::Declined},
        {"answered no", [](const AnsiString&, const AnsiString&) { return false; },
         TSaveResult::Declined},
        {"answered yes", [](const AnsiString&, const AnsiString&) { return true; },
         TSaveResult::Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaded loaded;
        fs::create_directory(loaded.backup); // the copy to User1.BAK fails
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = loaded.save;
        TSaveSteps steps;
        steps.BackUp = &backup;
        steps.WriteWithoutBackup = c.answer;
        TSaveRoad road;
        EXPECT_EQ(road.Save(loaded.image, steps), c.result) << road.ErrMsg;
        const bool written = c.result == TSaveResult::Written;
        if (!written)
            EXPECT_EQ(road.ErrMsg, SaveNoBackUpQuestion);
        EXPECT_EQ(ReadBytes(loaded.save), written ? loaded.edited : savefixture::MakeSave());
        EXPECT_TRUE(fs::is_directory(loaded.backup));
    }
}

namespace {

// A writer without our lock (the game): its own descriptor of the save, opened before the road
// starts, through which it rewrites the file in place.
class TGame {
public:
    explicit TGame(const std::string& path) : FFd(open(path.c_str(), O_WRONLY | O_CLOEXEC))
    {
        if (FFd < 0)
            throw std::runtime_error("cannot open " + path);
        Bytes = savefixture::MakeSave();
        Bytes[200000] ^= 0xFF; // the game's progress
        Bytes[300] ^= 0x0F;
    }
    ~TGame() { close(FFd); }
    void Write() const
    {
        if (pwrite(FFd, Bytes.data(), Bytes.size(), 0) != static_cast<ssize_t>(Bytes.size()))
            throw std::runtime_error("the game's write failed");
    }
    std::vector<uint8_t> Bytes;

private:
    int FFd;
};

std::function<void(const char*)> AtCheckpoint;
void OnCheckpoint(const char* step)
{
    if (AtCheckpoint)
        AtCheckpoint(step);
}

// The write's checkpoints running at for as long as this lives.
struct TCheckpointHook {
    explicit TCheckpointHook(std::function<void(const char*)> at)
        : Hook(WriteCheckpoint, OnCheckpoint), At(AtCheckpoint, std::move(at))
    {
    }
    TScopedValue<void (*)(const char*)> Hook;
    TScopedValue<std::function<void(const char*)>> At;
};

// Runs the game's write at the n-th checkpoint named step of the road's writes.
TCheckpointHook GameAt(const TGame& game, const std::string& step, int n)
{
    return TCheckpointHook([&game, step, n, seen = 0](const char* now) mutable {
        if (step == now && ++seen == n)
            game.Write();
    });
}

// Whether the save is marked torn; a mark that cannot be looked for fails the test.
bool MarkedTorn(const std::string& save)
{
    bool torn = false;
    const TOutcome looked = LookForTornMark(save, torn);
    EXPECT_TRUE(looked.Ok) << looked.Message;
    return torn;
}

std::vector<uint8_t> NewestVersion(const std::string& save)
{
    std::vector<THistoryVersion> versions;
    if (!ListVersions(save, versions).Ok || versions.empty())
        return {};
    return ReadBytes(versions.front().Path);
}

// The steps of the editors: the history kept, a failure of it said and gone on from.
TSaveSteps EditorSteps(const std::string& save, TZubBackUpFile& backup)
{
    backup.OrgFileName = save;
    TSaveSteps steps;
    steps.BackUp = &backup;
    steps.KeepInHistory = [save](const TFd& fd) {
        return HistoryKeepOf(AddHistoryVersion(save, &fd));
    };
    return steps;
}

std::string RacedText(const std::string& save)
{
    return "ファイル " + save +
           " の書き込み中にほかのプログラムもファイルを変更しました。その内容は履歴に残しました。";
}

} // namespace

// The game writes into the old file while the road replaces it (the backup's and the save's
// second checkpoints are the save's), or a moment after, having opened it before the rename:
// after the rename that write would be in no file at all. The road sees it through the
// descriptor it still holds, keeps it as a version and says so.
TEST(TSaveRoad, AGameWriteIntoTheFileBeingReplacedIsKeptAsAVersionAndTold)
{
    struct TCase {
        const char* what;
        const char* step;
        int nth;
        bool history;
    } cases[] = {
        {"before the rename", "fsync", 2, true},
        {"after the rename", "rename", 2, true},
        {"once the folder is flushed, within the settle window", "settled", 1, true},
        {"with no history to keep it in", "fsync", 2, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaded loaded;
        const TGame game(loaded.save);
        TZubBackUpFile backup(nullptr);
        TSaveSteps steps = EditorSteps(loaded.save, backup);
        if (!c.history)
            steps.KeepInHistory = nullptr;
        TSaveRoad road;
        TSaveResult result;
        {
            const TCheckpointHook hook = GameAt(game, c.step, c.nth);
            result = road.Save(loaded.image, steps);
        }
        ASSERT_EQ(result, TSaveResult::Written) << road.ErrMsg;
        EXPECT_EQ(ReadBytes(loaded.save), loaded.edited);
        EXPECT_EQ(ReadBytes(loaded.backup), savefixture::MakeSave());
        if (c.history) {
            EXPECT_EQ(road.Notice, RacedText(loaded.save));
            EXPECT_EQ(NewestVersion(loaded.save), game.Bytes)
                << "the game's write is in no version";
        } else {
            EXPECT_EQ(
                road.Notice,
                "ファイル " + loaded.save +
                    " の書き込み中にほかのプログラムもファイルを変更しました。その内容を履歴に残せませんでした: 履歴がありません");
        }
    }
    // Without the game nothing is said.
    TLoaded loaded;
    TZubBackUpFile backup(nullptr);
    TSaveRoad road;
    ASSERT_EQ(road.Save(loaded.image, EditorSteps(loaded.save, backup)), TSaveResult::Written)
        << road.ErrMsg;
    EXPECT_EQ(road.Notice, "");
}

// The road looks into the replaced save at the end of the settle window counted from the rename
// (a game that opened the save before it has begun its write by then), never sooner, and without
// a wait of its own after a folder flush that took longer than the window (a stall at the
// "rename" checkpoint stands for one). The seam only records the end of the wait; the road's own
// sleep is timed at "settled".
TEST(TSaveRoad, TheSettleWaitAfterAReplaceIsCountedFromTheRename)
{
    using Clock = std::chrono::steady_clock;
    const auto window = std::chrono::milliseconds(ReadRetryPauseMs);
    struct TCase {
        const char* what;
        bool seam;
        int stallMs;
    } cases[] = {
        {"the road's own sleep", false, 0},
        {"a quick folder flush", true, 0},
        {"a folder flush longer than the window", true, 3 * ReadRetryPauseMs},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TLoaded loaded;
        TZubBackUpFile backup(nullptr);
        TSaveSteps steps = EditorSteps(loaded.save, backup);
        // The save's own steps are the last "fsync" and "rename" before the wait (the backup's
        // come before them).
        Clock::time_point beforeRename, afterRename, settled;
        int waits = 0;
        if (c.seam)
            steps.Settle = [&](Clock::time_point until) {
                settled = until;
                ++waits;
            };
        TSaveRoad road;
        TSaveResult result;
        {
            const TCheckpointHook hook([&](const char* step) {
                const Clock::time_point now = Clock::now();
                if (std::string(step) == "fsync")
                    beforeRename = now;
                if (std::string(step) == "rename") {
                    afterRename = now;
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
                }
                if (std::string(step) == "settled" && !c.seam) {
                    settled = now;
                    ++waits;
                }
            });
            result = road.Save(loaded.image, steps);
        }
        ASSERT_EQ(result, TSaveResult::Written) << road.ErrMsg;
        ASSERT_EQ(waits, 1);
        EXPECT_GE(settled, beforeRename + window) << "looked before the window was over";
        if (c.seam) {
            EXPECT_LE(settled, afterRename + window) << "the window counted from after the rename";
        }
        EXPECT_EQ(ReadBytes(loaded.save), loaded.edited);
    }
}

// A save rewritten in place (a hard link would be cut off by a replace) is one file for both
// writers: a game write just before the rewrite stops it with nothing written, and one during
// it leaves neither write whole, which is told as a torn save behind its .BAK and history.
TEST(TSaveRoad, AGameWriteIntoAFileRewrittenInPlaceIsNeverWrittenOverUnseen)
{
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "during the rewrite" : "between the guard and the rewrite");
        TLoaded loaded;
        fs::create_hard_link(loaded.save, loaded.dir / "other.qf");
        const TGame game(loaded.save);
        TZubBackUpFile backup(nullptr);
        TSaveSteps steps = EditorSteps(loaded.save, backup);
        if (!during) {
            const auto keep = steps.KeepInHistory;
            steps.KeepInHistory = [keep, &game, calls = 0](const TFd& fd) mutable {
                const THistoryKeep kept = keep(fd);
                if (++calls == 1)
                    game.Write();
                return kept;
            };
        }
        TSaveRoad road;
        TSaveResult result;
        {
            const TCheckpointHook hook = GameAt(game, during ? "truncate" : "none", 1);
            result = road.Save(loaded.image, steps);
        }
        EXPECT_EQ(road.Notice, RacedText(loaded.save));
        // The backup follows the version: it holds the game's write when that came first.
        EXPECT_EQ(ReadBytes(loaded.backup), during ? savefixture::MakeSave() : game.Bytes);
        if (during) {
            EXPECT_EQ(result, TSaveResult::Torn);
            EXPECT_TRUE(MarkedTorn(loaded.save));
            EXPECT_EQ(NewestVersion(loaded.save), ReadBytes(loaded.save))
                << "the file as both writes left it";
        } else {
            EXPECT_EQ(result, TSaveResult::Failed);
            EXPECT_EQ(
                road.ErrMsg,
                "ファイル " + loaded.save +
                    " は書き込む直前にほかのプログラムが変更したので、書き込んでいません。もう一度書き込んでください。");
            EXPECT_EQ(ReadBytes(loaded.save), game.Bytes);
            EXPECT_EQ(NewestVersion(loaded.save), game.Bytes);
            EXPECT_FALSE(MarkedTorn(loaded.save));
        }
    }
}

namespace {

// A full disk for this process from the n-th checkpoint named step on, for as long as this
// lives: writes past limit bytes fail with EFBIG (SIGXFSZ ignored) instead of ending the process.
class TLimitAt {
public:
    TLimitAt(const std::string& step, int n, rlim_t limit)
        : FSaved(Current()),
          FHook([step, n, limit, max = FSaved.rlim_max, seen = 0](const char* now) mutable {
              if (step == now && ++seen == n) {
                  const rlimit rl{limit, max};
                  setrlimit(RLIMIT_FSIZE, &rl);
              }
          })
    {
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TLimitAt() { setrlimit(RLIMIT_FSIZE, &FSaved); }

private:
    static rlimit Current()
    {
        rlimit rl{};
        getrlimit(RLIMIT_FSIZE, &rl);
        return rl;
    }
    rlimit FSaved;
    TCheckpointHook FHook;
};

} // namespace

// The change set is taken as written only when the file is: after a write that failed (a file
// size limit met by the new save, past its backup) every change is still pending, so that the
// windows still mark it and ask before they close; after a write that went through none is.
TEST(TSaveRoad, OnlyAWriteThatWentThroughTakesTheChangesAsWritten)
{
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write goes through (control)");
        TLoaded loaded;
        TSaveRecords records(loaded.image, {&CountryTable, &GeneralTable});
        const TFieldRef money{&CountryTable, 7, 2};
        const int32_t before = records.Value(money);
        records.SetValue(money, 12345);
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = loaded.save;
        TSaveSteps steps;
        steps.BackUp = &backup;
        steps.Records = &records;
        TSaveRoad road;
        std::optional<TLimitAt> limit;
        if (fails)
            limit.emplace("open", 2, 100000);
        const TSaveResult result = road.Save(loaded.image, steps);
        limit.reset();
        EXPECT_EQ(result, fails ? TSaveResult::Failed : TSaveResult::Written) << road.ErrMsg;
        EXPECT_EQ(records.IsChanged(money), fails);
        EXPECT_EQ(records.Changes().size(), fails ? 1u : 0u);
        EXPECT_EQ(records.Value(money), 12345);
        TZubFileDump disk(nullptr);
        disk.FileName = loaded.save;
        ASSERT_TRUE(disk.Load()) << disk.ErrMsg;
        const TSaveRecords onDisk(disk, {&CountryTable, &GeneralTable});
        EXPECT_EQ(onDisk.Value(money), fails ? before : 12345);
    }
}

// A rewrite in place that fails part-way leaves a damaged save: the result says so, the text
// says where the file as it was lies and how to bring it back, and the next write (of a fresh
// load, as after a restart) makes no backup of the damage over the good .BAK and, once whole,
// takes the mark away.
TEST(TSaveRoad, ATornRewriteIsToldAndItsDamageNeverReachesTheBackup)
{
    TLoaded loaded;
    loaded.image.WriteByte(0x77, 550000); // past where the rewrite stops
    loaded.edited[550000] = 0x77;
    fs::create_hard_link(loaded.save, loaded.dir / "other.qf");
    TZubBackUpFile backup(nullptr);
    AnsiString torn;
    {
        TSaveRoad road;
        TSaveResult result;
        {
            const TLimitAt limit("open", 2,
                                 100000); // the save's rewrite, after the backup's replace
            result = road.Save(loaded.image, EditorSteps(loaded.save, backup));
        }
        ASSERT_EQ(result, TSaveResult::Torn) << road.ErrMsg;
        torn = road.ErrMsg;
    }
    const std::string bak = loaded.backup;
    EXPECT_EQ(
        torn,
        "ファイル " + loaded.save +
            " の書き込みが途中で失敗し、ファイルが壊れています。書き込む前の状態は " + bak +
            " と履歴に残っています（qfsave restore " + loaded.save + " --yes で " + bak +
            " から、qfsave restore " + loaded.save +
            " --from 1 --yes で履歴から戻せます）。「草原覇王記 一覧表」の「履歴」からも戻せます。");
    const std::vector<uint8_t> damaged = ReadBytes(loaded.save);
    EXPECT_NE(damaged, savefixture::MakeSave());
    EXPECT_NE(damaged, loaded.edited);
    EXPECT_EQ(ReadBytes(loaded.backup), savefixture::MakeSave());
    EXPECT_TRUE(MarkedTorn(loaded.save));

    TZubFileDump again(nullptr);
    again.FileName = loaded.save;
    ASSERT_TRUE(again.Load());
    again.WriteByte(0x33, 5000);
    TZubBackUpFile nextBackup(nullptr);
    TSaveRoad next;
    ASSERT_EQ(next.Save(again, EditorSteps(loaded.save, nextBackup)), TSaveResult::Written)
        << next.ErrMsg;
    EXPECT_EQ(ReadBytes(loaded.backup), savefixture::MakeSave())
        << "the damage was backed up over the good .BAK";
    EXPECT_EQ(ReadBytes(loaded.dir / "other.qf")[5000], 0x33) << "not rewritten in place";
    EXPECT_FALSE(MarkedTorn(loaded.save));
}

// A large save's image holds only the tables' stretch, as qfsave loads it; a window's holds the
// whole file. Either way the write puts the change set over the file as it is at the write: the
// bytes past the tables that the game changed since the load keep the game's values, and every
// other byte past them is the file's own. Only the whole image can see a change there, and asks.
TEST(TSaveRoad, AWriteOfALargeSavePutsOnlyTheChangesOverTheFileAsTheGameLeftIt)
{
    constexpr size_t Large = 8 * 1024 * 1024;
    const size_t past = static_cast<size_t>(TablesEnd()) + 4093;
    const TFieldRef money{&CountryTable, 7, 2};
    for (const bool head : {true, false}) {
        SCOPED_TRACE(head ? "an image of the tables' stretch" : "an image of the whole file");
        TTempDir dir;
        const std::string save = dir / "User1.qf";
        std::vector<uint8_t> bytes = savefixture::MakeSave();
        bytes.resize(Large);
        for (size_t i = savefixture::SaveSize; i < Large; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        WriteBytes(save, bytes);
        TZubFileDump image(nullptr);
        image.FileName = save;
        ASSERT_TRUE(head ? image.LoadHead(TablesEnd()) : image.Load()) << image.ErrMsg;
        TSaveRecords records(image, {&CountryTable, &GeneralTable});
        records.SetValue(money, records.Value(money) ^ 0x5A5A);

        // The game's progress since the load: past the tables and in the file's last byte, written
        // in place with a time of its own.
        std::vector<uint8_t> game = bytes;
        game[past] ^= 0xFF;
        game[Large - 1] ^= 0x0F;
        {
            const int fd = open(save.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            for (const size_t at : {past, Large - 1})
                ASSERT_EQ(pwrite(fd, &game[at], 1, static_cast<off_t>(at)), 1);
            const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
        }
        // What the write must leave: the game's file with the change set put on it.
        TZubFileDump expected(nullptr);
        expected.FileName = dir / "expected.qf";
        WriteBytes(expected.FileName, game);
        ASSERT_TRUE(expected.Load());
        TSaveRecords(expected, {&CountryTable}).SetValue(money, records.Value(money));
        ASSERT_TRUE(expected.Save());

        TZubBackUpFile backup(nullptr);
        TSaveSteps steps = EditorSteps(save, backup);
        steps.Records = &records;
        size_t asked = 0;
        steps.MergeChanged = [&](const std::vector<TFieldChange>& plan) {
            asked = plan.size();
            return TMergeChoice::Ours;
        };
        TSaveRoad road;
        ASSERT_EQ(road.Save(image, steps), TSaveResult::Written) << road.ErrMsg;
        EXPECT_TRUE(ReadBytes(save) == ReadBytes(expected.FileName))
            << "the save is not the game's file with the change set";
        EXPECT_TRUE(ReadBytes(dir / "User1.BAK") == game) << "the .BAK is not the file as it was";
        EXPECT_TRUE(NewestVersion(save) == game) << "the version is not the file as it was";
        EXPECT_EQ(asked, head ? 0u : 1u);
        EXPECT_EQ(road.Notice, "");
        EXPECT_TRUE(records.Changes().empty());
        EXPECT_FALSE(image.Modified());
    }
}

// The save is copied into its temporary from the locked file, then checked: a game write since
// the guard looked (here as the temporary is made, before the copy) may be in the copy, or half
// in it, and meets values the guard never compared. Nothing is written, the game's file stays
// whole and is kept as a version, and the player is told to write again.
TEST(TSaveRoad, AGameWriteBeforeTheCopyOfTheSaveStopsTheWriteAndIsKept)
{
    TLoaded loaded;
    TSaveRecords records(loaded.image, {&CountryTable, &GeneralTable});
    const TFieldRef money{&CountryTable, 7, 2};
    records.SetValue(money, records.Value(money) ^ 0x5A5A);
    const TGame game(loaded.save);
    TZubBackUpFile backup(nullptr);
    TSaveSteps steps = EditorSteps(loaded.save, backup);
    steps.Records = &records;
    TSaveRoad road;
    TSaveResult result;
    {
        // The backup's temporary is the first one opened, the save's the second.
        const TCheckpointHook hook = GameAt(game, "open", 2);
        result = road.Save(loaded.image, steps);
    }
    EXPECT_EQ(result, TSaveResult::Failed);
    EXPECT_EQ(road.ErrMsg, SaveChangedBeforeRewriteText(loaded.save));
    EXPECT_EQ(ReadBytes(loaded.save), game.Bytes);
    EXPECT_EQ(road.Notice, RacedText(loaded.save));
    EXPECT_EQ(NewestVersion(loaded.save), game.Bytes);
    EXPECT_EQ(loaded.dir.Entries(), (std::vector<std::string>{"User1.BAK", "User1.qf"}))
        << "a temporary was left";
    EXPECT_FALSE(records.Changes().empty()) << "the player's change is kept for the next write";
}
