// rtl's Windows file parts, run under Wine: paths in Japanese, replaces while others hold the
// file open, the lock, the temporaries' sweep, the rewrite in place, the errors' texts, and a
// write killed at each of its steps.
#include "rtl/filecopy.h"
#include "rtl/filelock.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"
#include "rtl/folder.h"
#include "rtl/syserror.h"
#include "rtl/tempfile.h"
#include "utf16/utf16.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef CopyFile // rtl's, not the macro of CopyFileA/W

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Content(const std::string& path)
{
    TByteBuffer data;
    if (ReadWholeFile(path, data) != TFileRead::Ok)
        return "<unreadable>";
    return std::string(data.begin(), data.end());
}

TFileWriteResult Write(const std::string& path, const std::string& text, bool mayRewrite = false)
{
    TWriteOptions options;
    options.MayRewrite = mayRewrite;
    return WriteFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr},
                     options);
}

// The temporaries of rtl's own for the file name in the folder (Wine's ReplaceFileW leaves files
// of its own, "rfd*.tmp", while another handle holds the replaced file open).
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name)
{
    std::vector<std::string> names;
    ListFolder(folder, [&](const TFolderEntry& e) {
        if (IsTemporaryOf(e.Name, TemporaryStem(name)))
            names.push_back(e.Name);
        return true;
    });
    return names;
}

// The names in the folder.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    ListFolder(folder, [&](const TFolderEntry& e) {
        names.push_back(e.Name);
        return true;
    });
    std::sort(names.begin(), names.end());
    return names;
}

// A folder in Japanese under the temporary folder, whatever the ANSI code page: every path the
// tests give rtl is UTF-8.
class WinFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        FFolder = std::filesystem::path(temp) /
                  (L"セーブ データ-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(FFolder);
        std::filesystem::create_directories(FFolder);
        Folder = Narrow(FFolder.wstring());
    }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string PathOf(const std::string& name) const { return Folder + "\\" + name; }

    std::string Folder;

private:
    std::filesystem::path FFolder;
};

TEST_F(WinFiles, AFileInAJapaneseFolderIsWrittenReadAndReplacedWhole)
{
    const std::string save = PathOf("ユーザー1.qf");
    ASSERT_EQ(Write(save, "old"), TFileWrite::Ok);
    EXPECT_EQ(Content(save), "old");
    EXPECT_EQ(GetFileAttributesW(Wide(save).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const TFileIdentity before = IdentityOfName(save);
    EXPECT_NE(before, TFileIdentity{});

    TFileStamp written;
    TWriteOptions options;
    const auto start = std::chrono::steady_clock::now();
    const TFileWriteResult replaced =
        WriteFile(save, {reinterpret_cast<const uint8_t*>("new!"), 4, nullptr}, options, &written);
    const auto end = std::chrono::steady_clock::now();
    ASSERT_EQ(replaced, TFileWrite::Ok);
    EXPECT_EQ(Content(save), "new!");
    // A replace puts another file at the name; the stamp given is the file now there. It says
    // when it put it there, for the save road's wait for a late write into the old file.
    EXPECT_NE(IdentityOfName(save), before);
    EXPECT_EQ(written.Id, IdentityOfName(save));
    EXPECT_EQ(written.Size, 4);
    EXPECT_EQ(Names(Folder), std::vector<std::string>{"ユーザー1.qf"});
    EXPECT_GE(replaced.Renamed, start);
    EXPECT_LE(replaced.Renamed, end);
}

// The history's folders: an entry moves into another folder only onto a free name, and an emptied
// folder, held open and locked, is removed with its lock's file.
TEST_F(WinFiles, AFolderMovesEntriesOnlyOntoFreeNamesAndIsRemovedWhileHeldAndLocked)
{
    TFolder root, child;
    ASSERT_EQ(TFolder::Open(PathOf("履歴"), true, root), TFolder::Opened);
    ASSERT_EQ(root.OpenChild("0123456789abcdef", true, child), TFolder::Opened);
    ASSERT_EQ(child.TryLock(), TFolder::Locked);
    ASSERT_EQ(Write(child.PathOf("版1"), "one"), TFileWrite::Ok);
    ASSERT_EQ(Write(child.PathOf("版2"), "two"), TFileWrite::Ok);

    EXPECT_TRUE(NameTaken(child.MoveTo("版1", child, "版2")));
    EXPECT_EQ(Content(child.PathOf("版1")), "one");
    EXPECT_EQ(Content(child.PathOf("版2")), "two");
    ASSERT_FALSE(child.MoveTo("版1", root, "移した版").Failed());
    EXPECT_EQ(Content(root.PathOf("移した版")), "one");
    EXPECT_FALSE(child.HasEntry("版1"));

    ASSERT_FALSE(child.Remove("版2").Failed());
    EXPECT_FALSE(root.RemoveChild("0123456789abcdef", child).Failed());
    EXPECT_FALSE(child.Valid());
    EXPECT_EQ(Names(root.Path()), std::vector<std::string>{"移した版"});
}

// A history's folder must be this user's, as on POSIX: one that another user owns is refused, by
// its own name and as a child, and nothing is held. Wine keeps no owner given by SetSecurityInfo,
// but shows a folder of another Unix user with another owner: folder_owner_wine makes one,
// "theirs" in the folder that $QF_OTHERS_FOLDER names.
TEST(WinFolders, AFolderThatAnotherUserOwnsIsRefused)
{
    const char* others = std::getenv("QF_OTHERS_FOLDER");
    if (!others)
        GTEST_SKIP() << "no folder of another user: folder_owner_wine gives one";
    TFolder parent, folder, child;
    ASSERT_EQ(TFolder::Open(others, false, parent), TFolder::Opened);
    EXPECT_EQ(TFolder::Open(parent.PathOf("theirs"), false, folder), TFolder::OtherUser);
    EXPECT_FALSE(folder.Valid());
    EXPECT_EQ(parent.OpenChild("theirs", false, child), TFolder::OtherUser);
    EXPECT_FALSE(child.Valid());
    EXPECT_EQ(parent.OpenChild("ours", true, child), TFolder::Opened);
}

TEST(WinPaths, AnAbsolutePathStartsAtADriveOrAServerAndTheCurrentFolderIsOne)
{
    for (const char* path :
         {"C:\\セーブ\\User1.qf", "d:/games/User1.qf", "\\\\server\\share\\User1.qf"})
        EXPECT_TRUE(IsAbsolutePath(path)) << path;
    for (const char* path : {"User1.qf", "saves\\User1.qf", "\\User1.qf", "C:User1.qf", ""})
        EXPECT_FALSE(IsAbsolutePath(path)) << path;
    EXPECT_TRUE(IsAbsolutePath(CurrentFolder())) << CurrentFolder();
}

TEST_F(WinFiles, AReplaceGoesThroughWhileReadersAndTheLockHoldTheSaveOpen)
{
    const std::string save = PathOf("User1.qf");
    ASSERT_EQ(Write(save, "first"), TFileWrite::Ok);
    const TOpenedFile reader = OpenRegularFile(save);
    ASSERT_TRUE(reader.File.Valid());
    TFileLock lock;
    ASSERT_EQ(lock.TryLock(save), TFileLock::Locked);

    ASSERT_EQ(Write(save, "second"), TFileWrite::Ok);
    EXPECT_EQ(Content(save), "second");
    // The handles opened before still read the file they opened.
    TByteBuffer old;
    ASSERT_EQ(ReadWholeFd(reader.File, old), TFileRead::Ok);
    EXPECT_EQ(std::string(old.begin(), old.end()), "first");
    EXPECT_EQ(Temporaries(Folder, "User1.qf"), std::vector<std::string>{});
}

TEST_F(WinFiles, TheLockKeepsWritersApartButNoReaderAndFollowsAReplace)
{
    const std::string save = PathOf("User1.qf");
    ASSERT_EQ(Write(save, "bytes"), TFileWrite::Ok);
    TFileLock first, second;
    ASSERT_EQ(first.TryLock(save), TFileLock::Locked);
    EXPECT_EQ(second.TryLock(save), TFileLock::Busy);
    // The lock holds a byte far past the data: readers and the holder's own reads go on.
    EXPECT_EQ(Content(save), "bytes");
    TByteBuffer data;
    EXPECT_EQ(ReadWholeFd(first.File(), data), TFileRead::Ok);

    // A writer that replaced the save leaves its lock on the file that went: the next locker
    // takes the new one at once.
    ASSERT_EQ(Write(save, "replaced"), TFileWrite::Ok);
    EXPECT_EQ(second.TryLock(save), TFileLock::Locked);
    EXPECT_EQ(first.TryLock(save), TFileLock::Busy);
    second.Unlock();

    // A waiting locker gets the lock once its holder lets go.
    ASSERT_EQ(first.TryLock(save), TFileLock::Locked);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.Unlock();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second.Lock(save, 5000), TFileLock::Locked);
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(second.TryLock(PathOf("missing.qf")), TFileLock::Missing);
    EXPECT_EQ(second.TryLock(Folder), TFileLock::Failed);
}

// ReplaceFileW empties the save's name for a moment (a second `set` under Wine was seen to find
// no save there). A writer's temporary beside the missing name is that moment: the reader and the
// locker wait for the new file rather than taking the save for gone; a leftover temporary beside
// a save really gone delays the answer only for a moment.
TEST_F(WinFiles, ASaveMissingInTheMiddleOfAReplaceIsWaitedForNotTakenForGone)
{
    const std::string save = PathOf("User1.qf");
    const TTemporaryFile writer = TTemporaryFile::Create(save, 0600);
    ASSERT_TRUE(writer.Valid());
    for (const bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "lock" : "read");
        std::thread replace([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            ASSERT_EQ(Write(save, "new"), TFileWrite::Ok);
        });
        TFileLock locker;
        if (lock)
            EXPECT_EQ(locker.TryLock(save), TFileLock::Locked);
        else
            EXPECT_EQ(Content(save), "new");
        replace.join();
        ASSERT_TRUE(DeleteFileW(Wide(save).c_str()));
    }
    TFileLock locker;
    EXPECT_EQ(locker.TryLock(save), TFileLock::Missing);
    EXPECT_EQ(Content(save), "<unreadable>");
}

TEST_F(WinFiles, ASaveHeldOpenWithoutSharingDeletionIsRewrittenInPlaceOnlyWhenAllowed)
{
    const std::string save = PathOf("User1.qf");
    ASSERT_EQ(Write(save, "the old content"), TFileWrite::Ok);
    // The game holds its save open this way: a replace (ReplaceFileW) is refused.
    const TFd game(reinterpret_cast<TNativeFile>(
        CreateFileW(Wide(save).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    ASSERT_TRUE(game.Valid());
    const TFileIdentity id = IdentityOfName(save);

    const TFileWriteResult refused = Write(save, "new");
    EXPECT_EQ(refused, TFileWrite::CreateFailed);
    EXPECT_TRUE(refused.Error.Failed());
    EXPECT_EQ(Content(save), "the old content");
    EXPECT_EQ(Temporaries(Folder, "User1.qf"), std::vector<std::string>{});

    ASSERT_EQ(Write(save, "new", true), TFileWrite::Ok);
    EXPECT_EQ(Content(save), "new");
    EXPECT_EQ(IdentityOfName(save), id);
    EXPECT_EQ(Temporaries(Folder, "User1.qf"), std::vector<std::string>{});
}

TEST_F(WinFiles, ASaveWithAnotherHardLinkIsRewrittenSoThatBothNamesSeeTheNewBytes)
{
    const std::string save = PathOf("User1.qf"), link = PathOf("link.qf");
    ASSERT_EQ(Write(save, "old"), TFileWrite::Ok);
    ASSERT_TRUE(CreateHardLinkW(Wide(link).c_str(), Wide(save).c_str(), nullptr));
    ASSERT_EQ(Write(save, "new", true), TFileWrite::Ok);
    EXPECT_EQ(Content(save), "new");
    EXPECT_EQ(Content(link), "new");
}

TEST_F(WinFiles, TheSweepRemovesOnlyTheTemporariesNoWriterHolds)
{
    const std::string save = PathOf("User1.qf");
    const std::string stem = TemporaryStem("User1.qf");
    const std::string leftover = stem + "AbC123", tooShort = stem + "AbC",
                      other = ".Other.qf.tmp-AbC123";
    for (const std::string& name : {leftover, tooShort, other})
        ASSERT_EQ(WriteWholeFile(PathOf(name), reinterpret_cast<const uint8_t*>("x"), 1,
                                 TSymlinkPolicy::Follow),
                  TFileWrite::Ok);
    TTemporaryFile held = TTemporaryFile::Create(save, 0600);
    ASSERT_TRUE(held.Valid());
    const std::string heldName = held.Path.substr(Folder.size() + 1);

    ASSERT_FALSE(PutAll(held.File, reinterpret_cast<const uint8_t*>("held"), 4, 0).Failed());
    SweepTemporaries(save);
    std::vector<std::string> left = {tooShort, other, heldName};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(Folder), left);
    // The held one is whole and still becomes the file (a sweep that only marked it for
    // deletion would take it away once its writer lets go).
    ASSERT_FALSE(held.PlaceAt(save, false).Failed());
    EXPECT_EQ(Content(save), "held");
}

TEST_F(WinFiles, ACopyIsWholeAndNeverOntoItsOwnSource)
{
    const std::string save = PathOf("User1.qf"), backup = PathOf("User1.BAK");
    std::string big(300 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ASSERT_EQ(Write(save, big), TFileWrite::Ok);
    ASSERT_FALSE(CopyFile(save, backup).Failed());
    EXPECT_EQ(Content(backup), big);
    const TSysError same = CopyFile(save, save);
    EXPECT_EQ(same, ProgramError("open", SameFileTwice));
    EXPECT_EQ(Content(save), big);
    EXPECT_TRUE(CopyFile(Folder, backup).Failed());
    EXPECT_EQ(Content(backup), big);
}

TEST_F(WinFiles, FailuresSayTheirReasonInJapaneseOrInTheSystemsWords)
{
    const TOpenedFile missing = OpenRegularFile(PathOf("missing.qf"));
    EXPECT_EQ(SysErrorMessage(missing.Error), "そのようなファイルやフォルダーはありません");
    EXPECT_EQ(SysErrorMessage(OpenRegularFile(Folder).Error), "フォルダーです");
    EXPECT_EQ(OpenRegularFile("NUL").Error, ProgramError("open", NotRegularFile));
    const TSysError denied = SysError("open", ERROR_ACCESS_DENIED);
    EXPECT_EQ(SysErrorMessage(denied), "アクセスが許可されていません");
    // One without words of ours is the system's own text, not a number.
    const AnsiString system = SysErrorMessage(SysError("open", ERROR_INVALID_NAME));
    EXPECT_FALSE(system.empty());
    EXPECT_EQ(system.find("error "), AnsiString::npos);
    EXPECT_NE(system.back(), '\n');
}

// The kill sweep: a child process writes and is ended at its n-th checkpoint (TerminateProcess,
// as Task Manager ends a program); the save is then the old one or the new one, whole, and the
// next write sweeps what the dead one left.
constexpr char KillVariable[] = "QF_KILL_AT";

void WriteUntilKilled(const std::string& save, int at)
{
    static std::atomic<int> reached{0};
    static int stopAt = 0;
    stopAt = at;
    WriteCheckpoint = [](const char*) {
        if (++reached == stopAt)
            TerminateProcess(GetCurrentProcess(), 9);
    };
    Write(save, std::string(200 * 1024, 'N'));
    WriteCheckpoint = nullptr;
}

int RunChild(const std::string& save, int at)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableW(Wide(KillVariable).c_str(),
                            Wide(std::to_string(at) + "|" + save).c_str());
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WinFilesKill.Child";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    SetEnvironmentVariableW(Wide(KillVariable).c_str(), nullptr);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(WinFilesKill, Child)
{
    // Read as UTF-16: the path is in Japanese, which the ANSI environment would lose.
    const wchar_t* at = _wgetenv(Wide(KillVariable).c_str());
    if (!at)
        GTEST_SKIP() << "run by the kill sweep";
    const std::string spec = Narrow(at);
    const size_t bar = spec.find('|');
    WriteUntilKilled(spec.substr(bar + 1), std::atoi(spec.substr(0, bar).c_str()));
}

TEST_F(WinFiles, AWriteKilledAtAnyStepLeavesTheOldOrTheNewSaveWhole)
{
    const std::string save = PathOf("User1.qf");
    const std::string old(150 * 1024, 'O'), fresh(200 * 1024, 'N');
    // Four chunks of 64 KiB, then the flush and the replace: the steps past the last are no kill.
    // Checkpoints: 1 open, 2-5 a chunk each, 6 the flush, 7 the replace; at 8 it ends by itself.
    for (int at = 1; at <= 8; ++at) {
        ASSERT_EQ(Write(save, old), TFileWrite::Ok);
        const int code = RunChild(save, at);
        EXPECT_EQ(code, at <= 7 ? 9 : 0) << "checkpoint " << at;
        EXPECT_EQ(Content(save) == fresh ? "new"
                  : Content(save) == old ? "old"
                                         : "torn",
                  at >= 7 ? "new" : "old")
            << "killed at checkpoint " << at;
    }
    // A write after the kills sweeps the temporaries they left.
    ASSERT_EQ(Write(save, old), TFileWrite::Ok);
    EXPECT_EQ(Names(Folder), std::vector<std::string>{"User1.qf"});
}

} // namespace
