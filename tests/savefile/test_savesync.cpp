// What the road flushes, seen from the calls the process makes: this test program defines
// fsync, rename and renameat2 itself, recording each call before it passes it on to the C
// library, so that every fsync of the road's files (the version, the backup, the save and their
// folders) is seen with the file it flushed. A write that is not on disk before its rename can
// come back from a power cut as an empty save under the good name.
#include "savefile/history.h"
#include "savefile/saveroad.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testfiles::TTempDir;

namespace {

struct TCall {
    enum { Sync, Rename } Kind;
    dev_t Dev;
    ino_t Ino;      // the file flushed, or the one renamed
    std::string To; // a rename's new name
};

bool Recording = false;
std::vector<TCall> Calls;

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void RecordRename(int dirFd, const char* from, const char* to)
{
    struct stat st;
    if (Recording && fstatat(dirFd, from, &st, AT_SYMLINK_NOFOLLOW) == 0)
        Calls.push_back({TCall::Rename, st.st_dev, st.st_ino, to});
}

} // namespace

extern "C" int fsync(int fd)
{
    struct stat st;
    if (Recording && fstat(fd, &st) == 0)
        Calls.push_back({TCall::Sync, st.st_dev, st.st_ino, {}});
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    RecordRename(AT_FDCWD, from, to);
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept
{
    RecordRename(fromDir, from, to);
    static const auto next =
        Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromDir, from, toDir, to, flags);
}

namespace {

struct TInode {
    dev_t Dev;
    ino_t Ino;
};
TInode InodeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}
bool Synced(const TCall& call, const TInode& inode)
{
    return call.Kind == TCall::Sync && call.Dev == inode.Dev && call.Ino == inode.Ino;
}

// The history below data for as long as this lives.
struct TDataHome {
    explicit TDataHome(const std::string& data) { setenv("XDG_DATA_HOME", data.c_str(), 1); }
    ~TDataHome() { unsetenv("XDG_DATA_HOME"); }
};

} // namespace

// The editors' road on a save with a history and a backup: each of the three files is written
// to a temporary that is flushed before the rename puts it in place, and the folder that holds
// the new name is flushed after the rename, so that the rename itself is on disk.
TEST(SaveRoadSync, EachFileIsFlushedBeforeItsRenameAndItsFolderAfter)
{
    TTempDir dir, data;
    const TDataHome home(data.Path());
    const std::string save = dir / "User1.qf", bak = dir / "User1.BAK";
    ASSERT_TRUE(savefixture::WriteFixtureSave(save));
    TZubFileDump image(nullptr);
    image.FileName = save;
    ASSERT_TRUE(image.Load()) << image.ErrMsg;
    image.WriteByte(0x5A, 100);
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = save;
    TSaveSteps steps;
    steps.BackUp = &backup;
    steps.KeepInHistory = [&](const TFd& fd) {
        return HistoryKeepOf(AddHistoryVersion(save, &fd));
    };

    TSaveRoad road;
    Calls.clear();
    Recording = true;
    const TSaveResult result = road.Save(image, steps);
    Recording = false;
    ASSERT_EQ(result, TSaveResult::Written) << road.ErrMsg;

    std::vector<THistoryVersion> versions;
    ListVersions(save, versions);
    ASSERT_EQ(versions.size(), 1u);
    const std::string version = versions[0].Path;

    // The renames that put the three files in place, in the order they ran.
    std::vector<size_t> placed;
    for (size_t i = 0; i < Calls.size(); ++i)
        if (Calls[i].Kind == TCall::Rename &&
            (Calls[i].To == version || Calls[i].To == bak || Calls[i].To == save))
            placed.push_back(i);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(Calls[placed[0]].To, version);
    EXPECT_EQ(Calls[placed[1]].To, bak);
    EXPECT_EQ(Calls[placed[2]].To, save);
    for (size_t p = 0; p < placed.size(); ++p) {
        const TCall& renamed = Calls[placed[p]];
        SCOPED_TRACE(renamed.To);
        bool syncedBefore = false;
        for (size_t i = 0; i < placed[p]; ++i)
            syncedBefore |= Synced(Calls[i], {renamed.Dev, renamed.Ino});
        EXPECT_TRUE(syncedBefore) << "the file was renamed into place before it was flushed";
        // The folder's own inode, flushed before the next file is put in place.
        const TInode folder = InodeOf(fs::path(renamed.To).parent_path());
        const size_t next = p + 1 < placed.size() ? placed[p + 1] : Calls.size();
        bool folderAfter = false;
        for (size_t i = placed[p] + 1; i < next; ++i)
            folderAfter |= Synced(Calls[i], folder);
        EXPECT_TRUE(folderAfter) << "the folder was not flushed after the rename";
    }
}
