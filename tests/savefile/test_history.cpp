// The version history on real files, each test with its own XDG_DATA_HOME: what is kept and
// where, what is dropped, and what a hostile or broken history folder does to a write.
#include "savefile/history.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

constexpr uid_t Nobody = 65534;

std::vector<uint8_t> State(int n) { return std::vector<uint8_t>(1000, static_cast<uint8_t>(n)); }

class History : public ::testing::Test {
protected:
    History() { setenv("XDG_DATA_HOME", Data.Path().c_str(), 1); }
    ~History() override { unsetenv("XDG_DATA_HOME"); }

    // Puts a state in place and keeps it, as a write of the save does first.
    void KeepState(int n)
    {
        WriteBytes(Save, State(n));
        ASSERT_EQ(AddHistoryVersion(Save).Message, "");
    }
    std::vector<THistoryVersion> Versions(const std::string& save) const
    {
        std::vector<THistoryVersion> versions;
        EXPECT_EQ(ListVersions(save, versions).Message, "");
        return versions;
    }
    std::vector<THistoryVersion> Versions() const { return Versions(Save); }
    // The kept states, newest first, by their first byte.
    std::vector<int> KeptStates() const
    {
        std::vector<int> states;
        for (const THistoryVersion& v : Versions())
            states.push_back(ReadBytes(v.Path).at(0));
        return states;
    }
    std::vector<std::string> Folders() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Root))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempDir Dir, Data;
    const std::string Root = Data / "qfedit/history";
    const std::string Save = Dir / "User1.qf";
};

TEST(HistoryRoot, IsBelowAnAbsoluteXdgDataHomeElseBelowTheHomeFolder)
{
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const struct {
        const char* data; // nullptr: unset
        const char* home;
        std::string root;
    } cases[] = {
        {"/data", "/home/user", "/data/qfedit/history"},
        {"relative", "/home/user", "/home/user/.local/share/qfedit/history"},
        {"", "/home/user", "/home/user/.local/share/qfedit/history"},
        {nullptr, "/home/user", "/home/user/.local/share/qfedit/history"},
        {nullptr, nullptr, std::string(pw->pw_dir) + "/.local/share/qfedit/history"},
        {nullptr, "relative", std::string(pw->pw_dir) + "/.local/share/qfedit/history"},
    };
    const auto set = [](const char* name, const char* value) {
        value ? setenv(name, value, 1) : unsetenv(name);
    };
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedData = data ? data : "", savedHome = home ? home : "";
    for (const auto& c : cases) {
        set("XDG_DATA_HOME", c.data);
        set("HOME", c.home);
        EXPECT_EQ(HistoryRoot(), c.root)
            << (c.data ? c.data : "(unset)") << ' ' << (c.home ? c.home : "(unset)");
    }
    set("XDG_DATA_HOME", data ? savedData.c_str() : nullptr);
    set("HOME", home ? savedHome.c_str() : nullptr);
}

TEST_F(History, KeepsACopyOfTheFileWithItsModeInAPrivateFolderNamedForItsRealPath)
{
    WriteBytes(Save, State(1));
    chmod(Save.c_str(), 0640);
    fs::create_symlink(Save, Dir / "Link.qf");
    const int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    ASSERT_EQ(AddHistoryVersion(Dir / "Link.qf").Message, "");

    ASSERT_EQ(Folders().size(), 1u);
    const std::string folder = Root + "/" + Folders()[0];
    EXPECT_EQ(testfiles::ModeOf(Root), 0700u);
    EXPECT_EQ(testfiles::ModeOf(folder), 0700u);
    const std::vector<uint8_t> index = ReadBytes(folder + "/index");
    EXPECT_EQ(std::string(index.begin(), index.end()), fs::canonical(Save).string() + "\n");

    const std::vector<THistoryVersion> versions = Versions();
    ASSERT_EQ(versions.size(), 1u) << "the link and its target share one history";
    EXPECT_EQ(Versions(Dir / "Link.qf").size(), 1u);
    const THistoryVersion& v = versions[0];
    EXPECT_EQ(fs::path(v.Path).parent_path(), folder);
    EXPECT_TRUE(std::regex_match(fs::path(v.Path).filename().string(),
                                 std::regex(R"(\d{8}T\d{6}\.\d{9}Z-000001)")))
        << v.Path;
    EXPECT_EQ(v.Sequence, 1u);
    EXPECT_EQ(v.Size, 1000);
    EXPECT_GE(v.KeptAt, before);
    EXPECT_LT(v.KeptAt, before + 60'000'000'000);
    EXPECT_EQ(ReadBytes(v.Path), State(1));
    EXPECT_EQ(testfiles::ModeOf(v.Path), 0640u);
    EXPECT_EQ(fs::hard_link_count(v.Path), 1u);

    // A rewrite of the save in place leaves the kept copy as it was.
    std::fstream(Save, std::ios::in | std::ios::out | std::ios::binary).write("\x07", 1);
    EXPECT_EQ(ReadBytes(v.Path), State(1));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"index", fs::path(v.Path).filename()}))
        << "no temporary left";
}

TEST_F(History, AWriterKeepsTheFileItHasOpenAndItsOffsetStays)
{
    WriteBytes(Save, State(1));
    const TFd file(open(Save.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.Valid());
    const int fd = static_cast<int>(file.Get());
    ASSERT_EQ(lseek(fd, 123, SEEK_SET), 123);
    // Another file renamed into place since: the open file is the one this writer replaces.
    WriteBytes(Dir / "other", State(2));
    fs::rename(Dir / "other", Save);
    EXPECT_EQ(AddHistoryVersion(Save, &file).Message, "");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 123);
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
}

TEST_F(History, AMissingSaveHasNothingToKeepAndNoHistory)
{
    EXPECT_EQ(AddHistoryVersion(Save).Message, "");
    EXPECT_FALSE(fs::exists(Data / "qfedit"));
    EXPECT_TRUE(Versions().empty());
}

TEST_F(History, KeepsTheFirstVersionAndTheTwentyNewestAndFindsThemAfterTheSaveIsGone)
{
    for (int n = 1; n <= 25; ++n)
        KeepState(n);
    std::vector<int> expected;
    for (int n = 25; n >= 6; --n)
        expected.push_back(n);
    expected.push_back(1);
    EXPECT_EQ(KeptStates(), expected);
    std::vector<uint64_t> sequences;
    for (const THistoryVersion& v : Versions())
        sequences.push_back(v.Sequence);
    EXPECT_EQ(sequences.front(), 25u);
    EXPECT_EQ(sequences.back(), 1u);

    fs::remove(Save);
    EXPECT_EQ(KeptStates(), expected);
}

TEST_F(History, AStateEqualToTheNewestVersionIsKeptOnce)
{
    for (int n : {1, 1, 2, 2, 2, 1})
        KeepState(n);
    EXPECT_EQ(KeptStates(), (std::vector<int>{1, 2, 1}));
    // The same size with one byte changed is another state.
    std::vector<uint8_t> almost = State(1);
    almost[999] = 0;
    WriteBytes(Save, almost);
    ASSERT_EQ(AddHistoryVersion(Save).Message, "");
    EXPECT_EQ(ReadBytes(Versions()[0].Path), almost);
}

TEST_F(History, FoldersThatAreNotTheHistorysOwnAreNeitherUsedNorTouched)
{
    KeepState(1);
    const std::string key = Folders()[0];
    TTempDir elsewhere;
    WriteBytes(elsewhere / "keep", State(9));

    // A symlink at the save's folder leads nowhere the history writes: the next name serves.
    fs::rename(Root + "/" + key, Data / "moved");
    fs::create_symlink(elsewhere.Path(), Root + "/" + key);
    KeepState(2);
    EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"keep"});
    EXPECT_EQ(Folders(), (std::vector<std::string>{key, key + "-1"}));
    EXPECT_EQ(KeptStates(), std::vector<int>{2});

    // A folder whose index names another save is that save's, whatever its name.
    fs::remove(Root + "/" + key);
    fs::rename(Data / "moved", Root + "/" + key);
    WriteBytes(Root + "/" + key + "/index", {'/', 'x', '\n'});
    WriteBytes(Root + "/" + key + "-1/index", {'/', 'y', '\n'});
    KeepState(3);
    EXPECT_EQ(Folders(), (std::vector<std::string>{key, key + "-1", key + "-2"}));
    EXPECT_EQ(KeptStates(), std::vector<int>{3});
    EXPECT_EQ(std::distance(fs::directory_iterator(Root + "/" + key), fs::directory_iterator()), 2)
        << "the other save's version and index stay";
}

TEST_F(History, AHistoryRootElsewhereIsUsedOnlyWhenItIsThisUsersAndIsMadePrivate)
{
    TTempDir elsewhere;
    const std::string target = elsewhere / "history";
    fs::create_directories(Data / "qfedit");
    fs::create_directory(target);
    chmod(target.c_str(), 0777);
    fs::create_symlink(target, Root);
    KeepState(1);
    EXPECT_EQ(testfiles::ModeOf(target), 0700u) << "others lose their way in";
    EXPECT_EQ(KeptStates(), std::vector<int>{1});

    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    chmod(target.c_str(), 0777);
    ASSERT_EQ(chown(target.c_str(), Nobody, Nobody), 0);
    WriteBytes(Save, State(2));
    EXPECT_EQ(AddHistoryVersion(Save).Message,
              "履歴を保存できませんでした: " + Root + ": ほかのユーザーのフォルダーです");
    EXPECT_EQ(testfiles::ModeOf(target), 0777u);
    std::vector<THistoryVersion> versions;
    EXPECT_EQ(ListVersions(Save, versions).Message,
              "履歴を読めません: " + Root + ": ほかのユーザーのフォルダーです");
    EXPECT_TRUE(versions.empty());
}

TEST_F(History, FifosAndLeftoversInTheFolderAreNeverWaitedOnAndLeftoversGo)
{
    KeepState(1);
    const std::string folder = Root + "/" + Folders()[0];
    // A FIFO at a version's name with a higher sequence, and one at a temporary's name.
    ASSERT_EQ(mkfifo((folder + "/20261220T000000.000000000Z-000099").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "/.version.tmp-FIFO00").c_str(), 0600), 0);
    WriteBytes(folder + "/.version.tmp-Left01", State(7)); // a writer that died
    WriteBytes(folder + "/.index.tmp-Left02", State(7));
    KeepState(2);
    KeepState(2);
    EXPECT_EQ(KeptStates(), (std::vector<int>{2, 1}));
    EXPECT_EQ(Versions()[0].Sequence, 2u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename());
    EXPECT_EQ(names.count(".version.tmp-Left01"), 0u);
    EXPECT_EQ(names.count(".index.tmp-Left02"), 0u);
    EXPECT_EQ(names.count(".version.tmp-FIFO00"), 1u);
    EXPECT_EQ(names.count("20261220T000000.000000000Z-000099"), 1u);

    // A save that is a FIFO has nothing to keep, and no writer is waited for.
    const std::string fifo = Dir / "Fifo.qf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AddHistoryVersion(fifo).Message, "");
    std::vector<THistoryVersion> versions;
    EXPECT_EQ(ListVersions(fifo, versions).Message, "");
    EXPECT_TRUE(versions.empty());
}

TEST_F(History, AHistoryThatCannotBeWrittenSaysWhyAndStaysAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the history as the user nobody";
    // Everything below Data belongs to nobody, as a player's home does, while nobody runs.
    KeepState(1);
    const std::string folder = Root + "/" + Folders()[0];
    const auto giveTo = [&](uid_t user) {
        for (const auto& e : fs::recursive_directory_iterator(Data.Path()))
            ASSERT_EQ(lchown(e.path().c_str(), user, user), 0);
    };
    giveTo(Nobody);
    WriteBytes(Save, State(2));

    // The save's history folder made read-only by its owner.
    chmod(folder.c_str(), 0500);
    auto result = testfiles::RunUnprivileged(Dir, {ZUBCHILD, "keep", Save});
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output,
              "履歴を保存できませんでした: " + folder + ": アクセスが許可されていません");
    giveTo(0);
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
    EXPECT_EQ(testfiles::ModeOf(folder), 0700u);

    // A home where nothing may be created, and no XDG_DATA_HOME.
    TTempDir home;
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.Path().c_str(), 1);
    result = testfiles::RunUnprivileged(Dir, {ZUBCHILD, "keep", Save});
    unsetenv("HOME");
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output,
              "履歴を保存できませんでした: " + home / ".local" + ": アクセスが許可されていません");
    EXPECT_EQ(home.Entries(), std::vector<std::string>{});
}

TEST_F(History, AFullDiskKeepsTheVersionsThatFitAndLeavesNoTemporary)
{
    // A tmpfs of 16 pages in a private mount namespace holds the index and one 30000-byte
    // version, not two. The save lies on another file system, so the copy is made by reads and
    // writes.
    const std::string script = R"(
disk=$1; shift
mount -t tmpfs -o size=65536 tmpfs "$disk" || exit 90
export XDG_DATA_HOME="$disk"
for state in 1 2 3; do
  head -c 30000 /dev/zero | tr '\0' "\\00$state" > "$SAVE"
  [ $state = 1 ] && cp "$SAVE" "$SAVE.first"
  "$@"; echo " exit $?"
done
find "$disk/qfedit/history" -type f -printf '%P %s\n' | sed 's|^[^/]*/||' | sort
cmp "$disk"/qfedit/history/*/*-000001 "$SAVE.first" && echo same
)";
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -rm is refused here";
    const std::string disk = Data / "disk";
    fs::create_directory(disk);
    setenv("SAVE", Save.c_str(), 1);
    const auto result = testfiles::RunProcess(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", disk, ZUBCHILD, "keep", Save});
    unsetenv("SAVE");
    EXPECT_EQ(result.ExitCode, 0);
    const std::regex expected(
        " exit 0\n"
        "履歴を保存できませんでした: [^\n]*: ディスクに空きがありません exit 1\n"
        "履歴を保存できませんでした: [^\n]*: ディスクに空きがありません exit 1\n"
        "\\d{8}T\\d{6}\\.\\d{9}Z-000001 30000\n"
        "index \\d+\n"
        "same\n");
    EXPECT_TRUE(std::regex_match(result.Output, expected)) << result.Output;
}

TEST_F(History, AWriterThatHoldsTheFolderIsWaitedForOnlyBriefly)
{
    KeepState(1);
    const std::string folder = Root + "/" + Folders()[0];
    // Another open file of the folder: its lock stands against this process's own as well.
    const int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    WriteBytes(Save, State(2));
    EXPECT_EQ(AddHistoryVersion(Save).Message,
              "履歴を保存できませんでした: " + folder + ": ほかのプログラムが使用中です");
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
    close(held);
    EXPECT_EQ(AddHistoryVersion(Save).Message, "");
    EXPECT_EQ(KeptStates(), (std::vector<int>{2, 1}));
}

TEST_F(History, OnAFileSystemWithReflinksTheVersionSharesTheSavesBlocks)
{
    // XFS on a loop device in a private mount namespace: the mount and the device go with it.
    const std::string script = R"(
d=$1; shift
truncate -s 320M "$d/xfs.img" && mkfs.xfs -q -m reflink=1 "$d/xfs.img" || exit 90
mkdir "$d/mnt" && mount -o loop "$d/xfs.img" "$d/mnt" || exit 91
export XDG_DATA_HOME="$d/mnt/data"
head -c 65536 /dev/urandom > "$d/mnt/User1.qf"
"$@" "$d/mnt/User1.qf"; echo "exit $?"
version=$(echo "$d"/mnt/data/qfedit/history/*/*-000001)
filefrag -v "$version" | grep -q shared && echo shared
cmp "$d/mnt/User1.qf" "$version" && echo same
)";
    if (geteuid() != 0 || access("/usr/sbin/mkfs.xfs", X_OK) != 0 ||
        access("/dev/loop-control", F_OK) != 0)
        GTEST_SKIP() << "needs root, mkfs.xfs (xfsprogs) and loop devices";
    const auto result =
        testfiles::RunProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh",
                               "-c", script, "sh", Dir.Path(), ZUBCHILD, "keep"});
    if (result.ExitCode == 90 || result.ExitCode == 91)
        GTEST_SKIP() << "no XFS on a loop device here";
    EXPECT_EQ(result.Output, "exit 0\nshared\nsame\n");
}

TEST_F(History, TwoWritersAtOnceTakeEverySequenceOnceAndKeepOnlyWholeStates)
{
    WriteBytes(Save, State(0));
    std::set<std::vector<uint8_t>> states;
    for (int tag : {1, 2})
        for (int round = 0; round < 10; ++round)
            states.insert(State(tag * 16 + round));
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t a = fork();
        if (a == 0)
            execl(ZUBCHILD, ZUBCHILD, "churn", Save.c_str(), "1", nullptr), _exit(127);
        const auto b = testfiles::RunProcess({ZUBCHILD, "churn", Save, "2"});
        int status = 0;
        waitpid(a, &status, 0);
        ASSERT_EQ(b.ExitCode, 0) << b.Output;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::vector<THistoryVersion> versions = Versions();
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back().Sequence, 1u);
        ASSERT_LE(versions.size(), HistoryNewest + 1);
        for (size_t i = 0; i < versions.size(); ++i) {
            const std::vector<uint8_t> bytes = ReadBytes(versions[i].Path);
            EXPECT_TRUE(states.count(bytes)) << versions[i].Path;
            if (i + 1 == versions.size())
                continue;
            // At most 20 keeps: nothing was dropped, so the sequence has no gap either.
            EXPECT_EQ(versions[i].Sequence, versions[i + 1].Sequence + 1)
                << "each taken once, none lost";
            EXPECT_NE(bytes, ReadBytes(versions[i + 1].Path)) << "identical neighbours";
        }
        const std::string folder = fs::path(versions[0].Path).parent_path();
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        fs::remove_all(Root);
        WriteBytes(Save, State(0));
    }
}

} // namespace
