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

// Serves as user and group id alike in the chown and lchown calls below.
constexpr uid_t Nobody = 65534;

// Each state is 1000 equal bytes, so its first byte names it and KeptStates can tell states apart
// by that byte alone. The cast keeps the low eight bits, so numbers must stay within 0 to 255 to
// be distinct.
std::vector<uint8_t> State(int n) { return std::vector<uint8_t>(1000, static_cast<uint8_t>(n)); }

// Child processes inherit XDG_DATA_HOME from here, so a command run by a test works on the same
// history as the test itself. The members are built before the constructor's body, which is why
// Data already has a path there.
class History : public ::testing::Test {
protected:
    History() { setenv("XDG_DATA_HOME", Data.Path().c_str(), 1); }
    ~History() override { unsetenv("XDG_DATA_HOME"); }

    // Puts a state in place and keeps it, as a write of the save does first.
    void KeepState(int n)
    {
        WriteBytes(Save, State(n));
        // ASSERT_EQ leaves this helper on a failure, not the test that called it, so the test runs
        // on with the failure recorded.
        ASSERT_EQ(AddHistoryVersion(Save).Message, "");
    }
    std::vector<THistoryVersion> Versions(const std::string& save) const
    {
        std::vector<THistoryVersion> versions;
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failed
        // listing is recorded and whatever was listed is still returned.
        EXPECT_EQ(ListVersions(save, versions).Message, "");
        return versions;
    }
    std::vector<THistoryVersion> Versions() const { return Versions(Save); }
    // The kept states, newest first, by their first byte.
    std::vector<int> KeptStates() const
    {
        // The order is the one ListVersions gives. A version without a single byte would make
        // at(0) throw, which fails the test rather than passing for some state.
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
        // Directory iteration has no set order. Sorted, a folder named key comes before key-1 and
        // key-2, which the comparisons rely on.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Puts n in place at save, size bytes of it, and keeps it.
    void Keep(const std::string& save, int n, size_t size)
    {
        // Unlike KeepState this takes any save and any size, so that the cap tests can weigh
        // histories against each other. A size of 0 would leave KeptStatesOf no first byte to
        // read.
        WriteBytes(save, std::vector<uint8_t>(size, static_cast<uint8_t>(n)));
        ASSERT_EQ(AddHistoryVersion(save).Message, "");
    }
    std::vector<int> KeptStatesOf(const std::string& save) const
    {
        std::vector<int> states;
        for (const THistoryVersion& v : Versions(save))
            states.push_back(ReadBytes(v.Path).at(0));
        return states;
    }
    std::string FolderOf(const std::string& save) const
    {
        // Goes by where the newest version lies, so the save needs at least one version; at(0)
        // throws otherwise.
        return fs::path(Versions(save).at(0).Path).parent_path();
    }

    // Saves and history lie in separate temporary folders. Both must be declared before Root and
    // Save, whose initialisers use them.
    TTempDir Dir, Data;
    const std::string Root = Data / "qfedit/history";
    const std::string Save = Dir / "User1.qf";
};

// A plain TEST without the fixture, since it sets both variables itself and puts the caller's
// values back at the end.
TEST(HistoryRoot, IsBelowAnAbsoluteXdgDataHomeElseBelowTheHomeFolder)
{
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    // A relative or empty XDG_DATA_HOME counts as unset, and a HOME that is unset or relative
    // gives way to the password entry. The table copies pw_dir into strings before HistoryRoot
    // runs, because getpwuid's storage may be overwritten by a later call.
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
    // Copied because setenv and unsetenv may invalidate what getenv returned. After the loop the
    // old pointers are only compared with null, to tell a variable that was unset from one that
    // was empty.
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
    // Set by chmod, which the umask does not touch, so the version's mode can be compared with
    // exactly 0640 below.
    chmod(Save.c_str(), 0640);
    fs::create_symlink(Save, Dir / "Link.qf");
    // Taken before the keep, as the lower bound for KeptAt, which counts nanoseconds since the
    // epoch.
    const int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Kept through the link but listed through Save below: both resolve to one real path and so to
    // one folder.
    ASSERT_EQ(AddHistoryVersion(Dir / "Link.qf").Message, "");

    ASSERT_EQ(Folders().size(), 1u);
    const std::string folder = Root + "/" + Folders()[0];
    EXPECT_EQ(testfiles::ModeOf(Root), 0700u);
    EXPECT_EQ(testfiles::ModeOf(folder), 0700u);
    // The index is what ties a folder to its save: the real path and a newline. The expected path
    // goes through canonical because the temporary folder may itself be reached through a symlink.
    const std::vector<uint8_t> index = ReadBytes(folder + "/index");
    EXPECT_EQ(std::string(index.begin(), index.end()), fs::canonical(Save).string() + "\n");

    const std::vector<THistoryVersion> versions = Versions();
    ASSERT_EQ(versions.size(), 1u) << "the link and its target share one history";
    EXPECT_EQ(Versions(Dir / "Link.qf").size(), 1u);
    const THistoryVersion& v = versions[0];
    EXPECT_EQ(fs::path(v.Path).parent_path(), folder);
    // A UTC-style stamp with nine decimals, then the sequence padded to six digits, as in
    // 20261220T000000.000000000Z-000001.
    EXPECT_TRUE(std::regex_match(fs::path(v.Path).filename().string(),
                                 std::regex(R"(\d{8}T\d{6}\.\d{9}Z-000001)")))
        << v.Path;
    EXPECT_EQ(v.Sequence, 1u);
    EXPECT_EQ(v.Size, 1000);
    EXPECT_GE(v.KeptAt, before);
    // Sixty seconds of slack, enough for a slow machine while still catching a wrong unit or time
    // zone.
    EXPECT_LT(v.KeptAt, before + 60'000'000'000);
    EXPECT_EQ(ReadBytes(v.Path), State(1));
    EXPECT_EQ(testfiles::ModeOf(v.Path), 0640u);
    // A hard link would be cheaper than a copy, but it would share the save's bytes, and the
    // rewrite in place below would change the version too.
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
    // An offset other than 0 shows both that the copy starts at the beginning of the file and that
    // it does not move the writer's position; plain reads through this descriptor would.
    ASSERT_EQ(lseek(fd, 123, SEEK_SET), 123);
    // Another file renamed into place since: the open file is the one this writer replaces.
    WriteBytes(Dir / "other", State(2));
    // The path now leads to state 2, while the descriptor still refers to the file with state 1. A
    // keep that opened the path again would store 2.
    fs::rename(Dir / "other", Save);
    EXPECT_EQ(AddHistoryVersion(Save, &file).Message, "");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 123);
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
}

TEST_F(History, AMissingSaveHasNothingToKeepAndNoHistory)
{
    EXPECT_EQ(AddHistoryVersion(Save).Message, "");
    // Not even the folder above the root is made when there is nothing to keep, and listing
    // without any root succeeds with no versions.
    EXPECT_FALSE(fs::exists(Data / "qfedit"));
    EXPECT_TRUE(Versions().empty());
}

TEST_F(History, KeepsTheFirstVersionAndTheTwentyNewestAndFindsThemAfterTheSaveIsGone)
{
    // Of 25 states, 6 to 25 are the twenty newest and 1 is the first, so 21 stay and 2 to 5 are
    // dropped.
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
    // Versions keep their numbers when others are dropped: the newest of the 21 is still number
    // 25.
    EXPECT_EQ(sequences.front(), 25u);
    EXPECT_EQ(sequences.back(), 1u);

    // Listing must find the folder from the path alone, with no file left there to resolve.
    fs::remove(Save);
    EXPECT_EQ(KeptStates(), expected);
}

TEST_F(History, AStateEqualToTheNewestVersionIsKeptOnce)
{
    // The comparison is with the newest version only. The repeats of 1 and 2 add nothing, but the
    // last 1 follows a 2 and is kept again, though an older version has the same bytes.
    for (int n : {1, 1, 2, 2, 2, 1})
        KeepState(n);
    EXPECT_EQ(KeptStates(), (std::vector<int>{1, 2, 1}));
    // The same size with one byte changed is another state.
    std::vector<uint8_t> almost = State(1);
    // The change is in the last of the 1000 bytes, so comparing sizes or just the beginning would
    // wrongly take the two for equal.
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
    // The real folder has been moved aside, and its name now leads into a folder with someone
    // else's file.
    fs::create_symlink(elsewhere.Path(), Root + "/" + key);
    KeepState(2);
    EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"keep"});
    // The first entry is the symlink, still in place; the second is the folder made because that
    // name could not be used.
    EXPECT_EQ(Folders(), (std::vector<std::string>{key, key + "-1"}));
    // State 1 lies in the folder moved away, so the new folder starts a history of its own with
    // state 2.
    EXPECT_EQ(KeptStates(), std::vector<int>{2});

    // A folder whose index names another save is that save's, whatever its name.
    fs::remove(Root + "/" + key);
    fs::rename(Data / "moved", Root + "/" + key);
    WriteBytes(Root + "/" + key + "/index", {'/', 'x', '\n'});
    // Both names are now claimed by other saves, /x and /y, so the search has to go on to the
    // suffix -2. Taking either folder would mix two saves' versions.
    WriteBytes(Root + "/" + key + "-1/index", {'/', 'y', '\n'});
    KeepState(3);
    EXPECT_EQ(Folders(), (std::vector<std::string>{key, key + "-1", key + "-2"}));
    EXPECT_EQ(KeptStates(), std::vector<int>{3});
    std::set<std::string> kept;
    for (const auto& e : fs::directory_iterator(Root + "/" + key))
        kept.insert(e.path().filename());
    EXPECT_EQ(kept.count("index"), 1u) << "the other save's index and version stay";
    // Version names contain "Z-" between stamp and sequence, which the index does not. One match
    // means state 1 is still there and state 3 was not added beside it.
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const std::string& name) { return name.find("Z-") != name.npos; }),
              1);
}

TEST_F(History, AHistoryRootElsewhereIsUsedOnlyWhenItIsThisUsersAndIsMadePrivate)
{
    TTempDir elsewhere;
    const std::string target = elsewhere / "history";
    // Made by hand so that the root itself can be planted as a symlink before the first keep.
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
    // Root may enter the folder whatever its mode, so the refusal below has to come from a check
    // of the owner.
    ASSERT_EQ(chown(target.c_str(), Nobody, Nobody), 0);
    WriteBytes(Save, State(2));
    EXPECT_EQ(AddHistoryVersion(Save).Message,
              "履歴を保存できませんでした: " + Root + ": ほかのユーザーのフォルダーです");
    // The mode was opened again before the chown. Still 0777 means a foreign folder is refused
    // before anything about it is changed.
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
    // Opening a FIFO for reading blocks until a writer comes, unless it is opened nonblocking. A
    // keep that opened entries by name without care would hang the test here.
    ASSERT_EQ(mkfifo((folder + "/.version.tmp-FIFO00").c_str(), 0600), 0);
    WriteBytes(folder + "/.version.tmp-Left01", State(7)); // a writer that died
    WriteBytes(folder + "/.index.tmp-Left02", State(7));
    KeepState(2);
    // The second keep of state 2 has to compare with the newest real version; the FIFO numbered 99
    // must not take that place.
    KeepState(2);
    EXPECT_EQ(KeptStates(), (std::vector<int>{2, 1}));
    // Number 2, not 100: a FIFO does not count when the next sequence is chosen.
    EXPECT_EQ(Versions()[0].Sequence, 2u);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename());
    EXPECT_EQ(names.count(".version.tmp-Left01"), 0u);
    EXPECT_EQ(names.count(".index.tmp-Left02"), 0u);
    // Only the temporaries that are regular files were cleared away; what the history cannot have
    // written itself stays.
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
    // Changes what lies below Data, not Data itself. lchown changes a symlink rather than its
    // target.
    const auto giveTo = [&](uid_t user) {
        for (const auto& e : fs::recursive_directory_iterator(Data.Path()))
            ASSERT_EQ(lchown(e.path().c_str(), user, user), 0);
    };
    giveTo(Nobody);
    // A state equal to the newest version would need no new file, and the read-only folder would
    // go unnoticed.
    WriteBytes(Save, State(2));

    // The save's history folder made read-only by its owner.
    chmod(folder.c_str(), 0500);
    // Run as another user because root may write into a folder of mode 0500.
    auto result = testfiles::RunUnprivileged(Dir, {ZUBCHILD, "keep", Save});
    // Writable again before the checks, so that a failed one cannot leave the folder read-only.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Output,
              "履歴を保存できませんでした: " + folder + ": アクセスが許可されていません");
    // Back to root, which runs this process: the history refuses a folder that belongs to another
    // user, for listing too.
    giveTo(0);
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
    EXPECT_EQ(testfiles::ModeOf(folder), 0700u);

    // A home where nothing may be created, and no XDG_DATA_HOME.
    TTempDir home;
    // Without the variable the child falls back to HOME, where .local is the first folder it has
    // to make. The message names that folder, not the full root.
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
    // Tried out first, since a system may refuse unprivileged user namespaces; the real run would
    // then fail for a reason that has nothing to do with the history.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare -rm is refused here";
    const std::string disk = Data / "disk";
    fs::create_directory(disk);
    setenv("SAVE", Save.c_str(), 1);
    // After the script, "sh" becomes $0 and disk $1. The shift leaves the keep command in "$@",
    // which the script runs once for each state. The tmpfs can be seen only inside the namespace,
    // so the script itself does the listing and comparing.
    const auto result = testfiles::RunProcess(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", disk, ZUBCHILD, "keep", Save});
    unsetenv("SAVE");
    EXPECT_EQ(result.ExitCode, 0);
    // With 4096-byte pages a 30000-byte version takes 8 of the 16, so two versions leave no page
    // for the index. The message ends without a newline, so " exit 1" follows on its line. State 3
    // fails like state 2, which shows that the failed copy was cleared away and version 1 was not
    // sacrificed.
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
    // Listing works while the lock is held, so a reader does not depend on the writer.
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
    // Closing the only descriptor of that open file gives up its lock, and the same keep then
    // succeeds.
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
    // The mount must not spread to the rest of the system, hence private propagation. The save's
    // path is missing from these arguments because it lies on the new mount; the script appends
    // it.
    const auto result =
        testfiles::RunProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh",
                               "-c", script, "sh", Dir.Path(), ZUBCHILD, "keep"});
    // 90 and 91 are the script's own codes for a failed mkfs or mount. Any other trouble shows in
    // the output and fails the test.
    if (result.ExitCode == 90 || result.ExitCode == 91)
        GTEST_SKIP() << "no XFS on a loop device here";
    // "shared" comes from filefrag, which marks extents that belong to more than one file; "same"
    // shows that the contents match as well.
    EXPECT_EQ(result.Output, "exit 0\nshared\nsame\n");
}

TEST_F(History, TwoWritersAtOnceTakeEverySequenceOnceAndKeepOnlyWholeStates)
{
    WriteBytes(Save, State(0));
    std::set<std::vector<uint8_t>> states;
    // Writer 1 has the states 16 to 25 and writer 2 has 32 to 41. No two are alike, and the
    // starting state 0 is not among them, so a torn or mixed version matches none.
    for (int tag : {1, 2})
        for (int round = 0; round < 10; ++round)
            states.insert(State(tag * 16 + round));
    // Repeated because the two processes interleave differently each time.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t a = fork();
        // If execl fails, the child must leave at once, or it would go on as a second copy of the
        // test program.
        if (a == 0)
            execl(ZUBCHILD, ZUBCHILD, "churn", Save.c_str(), "1", nullptr), _exit(127);
        // RunProcess waits for its own child, so the first writer has to be started by fork for
        // the two to overlap.
        const auto b = testfiles::RunProcess({ZUBCHILD, "churn", Save, "2"});
        int status = 0;
        // Reaped before the assertions, which may leave the test early.
        waitpid(a, &status, 0);
        ASSERT_EQ(b.ExitCode, 0) << b.Output;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::vector<THistoryVersion> versions = Versions();
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back().Sequence, 1u);
        // The newest versions plus the first, which is kept however old it gets.
        ASSERT_LE(versions.size(), HistoryNewest + 1);
        for (size_t i = 0; i < versions.size(); ++i) {
            const std::vector<uint8_t> bytes = ReadBytes(versions[i].Path);
            EXPECT_TRUE(states.count(bytes)) << versions[i].Path;
            if (i + 1 == versions.size())
                continue;
            // At most 20 keeps: nothing was dropped, so the sequence has no gap either.
            EXPECT_EQ(versions[i].Sequence, versions[i + 1].Sequence + 1)
                << "each taken once, none lost";
            // Each keep skips a state equal to the newest version. Equal neighbours would mean
            // that a writer compared before the other's version was in place.
            EXPECT_NE(bytes, ReadBytes(versions[i + 1].Path)) << "identical neighbours";
        }
        const std::string folder = fs::path(versions[0].Path).parent_path();
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        // The next attempt starts without a history, so its oldest version is number 1 again.
        fs::remove_all(Root);
        WriteBytes(Save, State(0));
    }
}

TEST_F(History, NamesThatOnlyLookLikeVersionsAreNeitherListedNorNumberedFromNorRemoved)
{
    KeepState(1);
    const std::string folder = Root + "/" + Folders()[0];
    // The stamps are made up and the names nearly right; each breaks one rule of number, padding
    // or date. Counting one as a version would spoil the next sequence or put state 9 at the front
    // of the list.
    const char* const planted[] = {
        "20261220T000000.000000000Z-18446744073709551616", // 2^64: strtoull gives 2^64 - 1
        "20261220T000000.000000000Z-18446744073709551615", // 2^64 - 1, whose next is 0
        "20261220T000000.000000000Z-99999999999999999999",
        "20261220T000000.000000000Z-1000000000000", // one past the largest number
        "20261220T000000.000000000Z-0000005",       // padded otherwise
        "20261320T000000.000000000Z-000005",        // month 13
        "20261231T240000.000000000Z-000005",        // hour 24
        "20261220T000000.000000000Z-000000",        // no version is number 0
    };
    for (const char* name : planted)
        WriteBytes(folder + "/" + name, State(9));
    KeepState(2);
    KeepState(3);
    EXPECT_EQ(KeptStates(), (std::vector<int>{3, 2, 1})) << "restore --from 1 takes state 3";
    std::vector<uint64_t> sequences;
    for (const THistoryVersion& v : Versions())
        sequences.push_back(v.Sequence);
    EXPECT_EQ(sequences, (std::vector<uint64_t>{3, 2, 1}));
    TPruneReport report;
    // A cap of 0 drops all that may be dropped: state 2 goes, while the first and the newest stay.
    ASSERT_EQ(PruneHistory(report, {0, HistoryMissingDays, 0}).Message, "");
    EXPECT_EQ(KeptStates(), (std::vector<int>{3, 1}));
    EXPECT_EQ(report.Bytes, 2000) << "what is not a version is not counted either";
    for (const char* name : planted)
        EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
}

TEST_F(History, TheCapTakesTheLargestHistorysOldestVersionsFirstAndNeverAFirstOrANewestOne)
{
    // A: states 1 to 5 of 1000 bytes; B: 11 to 15 of 3000 bytes; 20000 bytes in all.
    const std::string a = Dir / "A.qf", b = Dir / "B.qf";
    // All start at 20000 bytes. At 19999 one version of B goes, leaving 17000. At 16000 a second
    // goes, leaving 14000. At 9000 B gives all three middle ones, leaving 11000, then A gives 2
    // and 3 to reach 9000 exactly. At 0 the four protected versions remain, 8000 bytes over the
    // cap.
    const struct {
        int64_t cap;
        std::vector<int> a, b; // the states that stay, newest first
    } cases[] = {
        {20000, {5, 4, 3, 2, 1}, {15, 14, 13, 12, 11}},
        {19999, {5, 4, 3, 2, 1}, {15, 14, 13, 11}},
        {16000, {5, 4, 3, 2, 1}, {15, 14, 11}},
        // B is down to its first and newest before A gives anything.
        {9000, {5, 4, 1}, {15, 11}},
        {0, {5, 1}, {15, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        fs::remove_all(Root);
        for (int n = 1; n <= 5; ++n) {
            Keep(a, n, 1000);
            Keep(b, 10 + n, 3000);
        }
        TPruneReport report;
        ASSERT_EQ(PruneHistory(report, {c.cap, HistoryMissingDays, 0}).Message, "");
        EXPECT_EQ(KeptStatesOf(a), c.a);
        EXPECT_EQ(KeptStatesOf(b), c.b);
        // Bytes is what remains after the pass, not what was freed.
        EXPECT_EQ(report.Bytes, static_cast<int64_t>(c.a.size() * 1000 + c.b.size() * 3000));
        EXPECT_TRUE(report.Held.empty());
        size_t dropped = 0;
        for (const THistoryPruned& p : report.Pruned) {
            EXPECT_FALSE(p.Whole);
            // The report names saves by their real paths, so the comparison needs canonical.
            const int64_t each = p.Save == fs::canonical(a).string() ? 1000 : 3000;
            EXPECT_EQ(p.Bytes, static_cast<int64_t>(p.Versions) * each) << p.Save;
            dropped += p.Versions;
        }
        EXPECT_EQ(dropped, 10 - c.a.size() - c.b.size());
    }
}

TEST_F(History, AWriteKeepsTheWholeHistoryWithinItsCap)
{
    // The cap's own figure, without its bytes on disk: a version made sparse and large.
    const std::string big = Dir / "Big.qf";
    for (int n = 1; n <= 3; ++n)
        Keep(big, n, 1000);
    // The middle version of three, since the first and the newest are never dropped. Growing the
    // file adds length without data, so the total is the cap plus 2000 bytes.
    fs::resize_file(Versions(big).at(1).Path, HistoryCapBytes);
    // Keeping a different save is enough to bring the whole history back under the cap, at the
    // cost of Big's history.
    KeepState(7);
    EXPECT_EQ(KeptStatesOf(big), (std::vector<int>{3, 1}));
    EXPECT_EQ(KeptStates(), std::vector<int>{7});
}

TEST_F(History, AFolderAnotherWriterHoldsIsPassedOverAtOnce)
{
    const std::string a = Dir / "A.qf", b = Dir / "B.qf";
    for (int n = 1; n <= 4; ++n) {
        Keep(a, n, 1000);
        Keep(b, 10 + n, 1000);
    }
    // With a cap of 0, states 12 and 13 of b would go as well if its folder were free.
    const int held = open(FolderOf(b).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    TPruneReport report;
    const auto start = std::chrono::steady_clock::now();
    const TOutcome pruned = PruneHistory(report, {0, HistoryMissingDays, 0});
    const auto took = std::chrono::steady_clock::now() - start;
    // Released only after the pass has been timed, and before any check can fail.
    close(held);
    EXPECT_EQ(pruned.Message, "");
    // A keep waits up to 2 s for a folder's lock; the pass takes none of that time.
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(report.Held, std::vector<AnsiString>{fs::canonical(b).string()});
    EXPECT_EQ(KeptStatesOf(a), (std::vector<int>{4, 1}));
    EXPECT_EQ(KeptStatesOf(b), (std::vector<int>{14, 13, 12, 11}));
    EXPECT_EQ(report.Bytes, 2000) << "the held folder is left out";
}

TEST_F(History, TheHistoryOfASaveMissingThirtyDaysFromAFolderThatIsThereGoes)
{
    // The save has a folder of its own, so that the folder can vanish separately from the save.
    const std::string game = Dir / "Game", save = game + "/User1.qf";
    fs::create_directory(game);
    Keep(save, 1, 1000);
    Keep(save, 2, 1000);
    const std::string key = Folders().at(0), folder = Root + "/" + key;
    constexpr int64_t Day = 86400LL * 1000000000;
    // A fixed moment handed to PruneHistory in place of the clock, in nanoseconds, so that days
    // pass between steps without waiting.
    const int64_t start = 1800000000LL * 1000000000;
    enum TWhere { There, Missing, FolderGone };
    // The order matters, as each step starts from the note the last one left. Had the missing
    // folder not cleared the note of day 0, day 41 would delete the history. Had finding the save
    // on day 42 not cleared the note of day 41, the deletion would be due on day 71. The count
    // runs from day 50, so day 80 is the first that deletes.
    const struct {
        const char* what;
        TWhere where;
        int64_t at; // since the start
        bool kept, noted;
    } steps[] = {
        {"the save is there", There, 0, true, false},
        {"first missed", Missing, 0, true, true},
        {"29 days on", Missing, 29 * Day, true, true},
        {"its folder gone (a disk unplugged), 40 days on", FolderGone, 40 * Day, true, false},
        {"the folder back, the save still missing", Missing, 41 * Day, true, true},
        {"found again", There, 42 * Day, true, false},
        {"missed again", Missing, 50 * Day, true, true},
        {"a nanosecond short of 30 days", Missing, 80 * Day - 1, true, true},
        {"30 days", Missing, 80 * Day, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.where == FolderGone)
            fs::remove_all(game);
        else
            fs::create_directories(game);
        if (step.where == There)
            WriteBytes(save, State(2));
        // Removing a save that is already gone is no error, so Missing steps may follow each
        // other.
        if (step.where == Missing)
            fs::remove(save);
        TPruneReport report;
        // The cap is far from reached with two versions of 1000 bytes, so whatever goes is due to
        // the missing save.
        ASSERT_EQ(PruneHistory(report, {HistoryCapBytes, 30, start + step.at}).Message, "");
        EXPECT_EQ(fs::exists(folder), step.kept);
        EXPECT_EQ(fs::exists(folder + "/missing"), step.noted);
        if (!step.kept) {
            ASSERT_EQ(report.Pruned.size(), 1u);
            EXPECT_TRUE(report.Pruned[0].Whole);
            // Built from the real path of Dir, because canonical fails on a file that no longer
            // exists.
            EXPECT_EQ(report.Pruned[0].Save, fs::canonical(Dir.Path()).string() + "/Game/User1.qf");
            EXPECT_EQ(report.Pruned[0].Versions, 2u);
            EXPECT_EQ(report.Pruned[0].Bytes, 2000);
            EXPECT_TRUE(Folders().empty());
        } else {
            EXPECT_TRUE(report.Pruned.empty());
        }
    }
}

TEST_F(History, AWriteRemovesTheHistoryOfASaveMissedThirtyDaysAgo)
{
    const std::string gone = Dir / "Gone.qf";
    Keep(gone, 1, 1000);
    const std::string folder = FolderOf(gone);
    fs::remove(gone);
    // Noted missing 31 days ago by an earlier write.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The note holds the moment the save was first missed, in nanoseconds as decimal digits and a
    // newline. 31 days is one more than the limit.
    const std::string since = std::to_string(now - 31 * 86400LL * 1000000000) + "\n";
    WriteBytes(folder + "/missing", std::vector<uint8_t>(since.begin(), since.end()));
    // A keep of another save is what removes the old history here; PruneHistory is not called
    // directly.
    KeepState(1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(KeptStates(), std::vector<int>{1});
}

TEST_F(History, AMovedSavesHistoryBecomesTheOlderPartOfItsHistoryWhereItIsNow)
{
    fs::create_directory(Dir / "Old");
    // Spelled out in its real form now, as the folder Old will be gone when the old history is
    // looked for.
    const std::string old = fs::canonical(Dir.Path()).string() + "/Old/User1.qf";
    const std::string now = Dir / "New/User1.qf";
    for (int n = 1; n <= 3; ++n)
        Keep(old, n, 1000);
    fs::rename(Dir / "Old", Dir / "New");
    // Gives the new place its own history, in which state 4 has the sequence 1.
    Keep(now, 4, 1000);

    // Starts at a value no move here yields, so the check for 0 below shows that a refused move
    // sets the count.
    size_t count = 99;
    const std::string heading = "履歴を移せませんでした: ";
    EXPECT_EQ(MoveHistory(now, now, count).Message,
              heading + now + ": まだあります（移せるのは、なくなったセーブデータの履歴です）");
    EXPECT_EQ(MoveHistory(Dir / "Else.qf", now, count).Message,
              heading + Dir / "Else.qf" + ": 履歴がありません");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KeptStatesOf(now), std::vector<int>{4});

    // Written with a detour, as a player may type it.
    const std::string typed = fs::canonical(Dir.Path()).string() + "/New/../Old/./User1.qf";
    // Old no longer exists, so the file system cannot resolve this path. Its dots have to be
    // worked out in the text, giving the path ending in /Old/User1.qf that the index holds.
    ASSERT_EQ(MoveHistory(typed, now, count).Message, "");
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(KeptStatesOf(now), (std::vector<int>{4, 3, 2, 1}));
    std::vector<uint64_t> sequences;
    for (const THistoryVersion& v : Versions(now))
        sequences.push_back(v.Sequence);
    // State 4 was number 1 before the move and is number 4 after it: the moved versions take 1 to
    // 3, so sequence and age still agree.
    EXPECT_EQ(sequences, (std::vector<uint64_t>{4, 3, 2, 1}));
    EXPECT_EQ(Folders().size(), 1u) << "the old folder is gone";
}

} // namespace
