// The save road in one process: the lock against other writers (another descriptor of the same
// file stands for another process, as flock locks belong to open files), the guard against a
// save written since its load, the version step, and the rule that picks a replace or a rewrite.
#include "savefile/saveroad.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

std::string ExpectedChangedText(const std::string& path)
{
    return "ファイル " + path + " は読み込んだ後に変更されています（ゲームなどほかのプログラムが書き込んだ可能性があります）。上書きしますか？";
}

ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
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
        savefixture::WriteSave(save);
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
    EXPECT_NE(fcntl(first.Fd(), F_GETFD) & FD_CLOEXEC, 0) << "a started program would inherit the lock";
    EXPECT_EQ(second.TryLock(save), TFileLock::Busy);
    std::vector<int> waited;
    EXPECT_EQ(second.Lock(save, 200, [&](int elapsed) {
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
        result = waiting.Lock(save, 10000);
        lockedInode = InodeOf(waiting.Fd());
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

// Only leftovers no live writer holds are swept; a temporary another writer is still filling
// stays, so its rename does not fail.
TEST(WriteFile, SweepsOnlyTemporariesThatNoWriterHolds)
{
    TTempDir dir;
    WriteBytes(dir / ".User1.qf.tmp-Held01", {1});
    WriteBytes(dir / ".User1.qf.tmp-Left01", {1});
    THold live(dir / ".User1.qf.tmp-Held01");
    const std::vector<uint8_t> content(1000, 3);
    ASSERT_EQ(WriteWholeFile(dir / "User1.qf", content.data(), content.size(), TSymlinkPolicy::Follow),
              TFileWriteResult::Ok);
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
        ASSERT_EQ(WriteFile(path, {shorter.data(), shorter.size(), -1}, options, &written), TFileWriteResult::Ok);
        EXPECT_EQ(ReadBytes(path), shorter) << "a rewrite must cut off the old tail";
        EXPECT_EQ(InodeOf(path) == before, c.rewritten);
        EXPECT_EQ(written.Ino, InodeOf(path));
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
    ASSERT_EQ(std::system(("setfacl -m u:65534:r " + path + " && setfacl -d -m u:65534:rwx " + dir.Path()).c_str()), 0);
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
    ASSERT_EQ(WriteFile(path, {content.data(), content.size(), -1}, options), TFileWriteResult::Ok);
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
        {"touched", [](const std::string& s) { ASSERT_EQ(utimensat(AT_FDCWD, s.c_str(), nullptr, 0), 0); }, false},
        {"the same bytes renamed into place",
         [](const std::string& s) {
             ASSERT_TRUE(savefixture::WriteSave(s + ".new"));
             fs::rename(s + ".new", s);
         },
         false},
        {"other bytes written in place, times put back",
         [&](const std::string& s) {
             struct stat st;
             ASSERT_EQ(stat(s.c_str(), &st), 0);
             const int fd = open(s.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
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
                EXPECT_EQ(ReadBytes(loaded.save), onDisk) << "いいえ wrote over the other writer's bytes";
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
    const int savedTimeout = SaveLockTimeoutMs;
    SaveLockTimeoutMs = 300;
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = loaded.save;
    TSaveSteps steps;
    steps.BackUp = &backup;
    int pauses = 0;
    steps.Pause = [&](int) {
        ++pauses;
        usleep(TFileLock::PollIntervalMs * 1000);
    };
    {
        THold other(loaded.save);
        TSaveRoad road;
        EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Busy);
        EXPECT_EQ(road.ErrMsg, "ファイル " + loaded.save
                                   + " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。");
        EXPECT_GT(pauses, 0);
        EXPECT_EQ(ReadBytes(loaded.save), savefixture::MakeSave());
        EXPECT_FALSE(fs::exists(loaded.backup));
    }
    SaveLockTimeoutMs = 10000;
    auto other = std::make_unique<THold>(loaded.save);
    std::thread release([&] {
        usleep(300 * 1000);
        other.reset();
    });
    TSaveRoad road;
    EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Written) << road.ErrMsg;
    release.join();
    SaveLockTimeoutMs = savedTimeout;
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
    std::vector<uint8_t> kept, backUpThen;
    steps.KeepVersion = [&](int fd, AnsiString& error) {
        ReadWholeFd(fd, kept);
        backUpThen = ReadBytes(loaded.backup);
        error = "版を残せません";
        return false;
    };
    TSaveRoad road;
    EXPECT_EQ(road.Save(loaded.image, steps), TSaveResult::Failed);
    EXPECT_EQ(road.ErrMsg, "版を残せません");
    EXPECT_EQ(kept, savefixture::MakeSave());
    EXPECT_EQ(backUpThen, (std::vector<uint8_t>{4, 4}));
    EXPECT_EQ(ReadBytes(loaded.save), savefixture::MakeSave());
    EXPECT_EQ(ReadBytes(loaded.backup), (std::vector<uint8_t>{4, 4}));
}
