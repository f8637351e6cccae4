// A full disk under the backup and the write: a tmpfs of a few pages in a private mount
// namespace, where the disk really runs out, and a file size limit, where each write does.
#include "faultkit.h"
#include "savefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

constexpr size_t Page = 4096;
const size_t SavePages = (savefixture::SaveSize + Page - 1) / Page;

struct TDiskCase {
    const char* what;
    size_t pages;                     // the size of the disk
    size_t inodes;                    // how many names it can hold, 0 for no limit
    bool earlierBackup;               // a backup of an earlier state lies beside the save
    std::vector<std::string> answers; // the road's --yes-... options
    bool backedUp;                    // the backup holds the save as it was afterwards
    bool written;                     // the save holds the new values afterwards
    std::vector<std::string> (*lines)(const std::string& save);
};

std::vector<std::string> Written(const std::string&) { return {WrittenText}; }
std::vector<std::string> WriteError(const std::string&) { return {WriteErrorText}; }
std::vector<std::string> NoBackUp(const std::string&)
{
    return {BackUpErrorText, NoBackUpQuestion};
}

// Mounts the disk, copies the save (and its backup) onto it, runs the road there, and copies
// whatever the disk holds afterwards out to out: the mount goes with the namespace.
const char DiskScript[] = R"(
disk=$1 stage=$2 out=$3 size=$4 inodes=$5; shift 5
options="size=$size"
[ "$inodes" = 0 ] || options="$options,nr_inodes=$inodes"
mount -t tmpfs -o "$options" tmpfs "$disk" || exit 90
cp -a "$stage/." "$disk/" || exit 91
"$@"
status=$?
cp -a "$disk/." "$out/" || exit 92
exit $status
)";

} // namespace

TEST(FullDisk, ATmpfsThatRunsOutKeepsTheSaveAndTheBackupWhole)
{
    const std::string why = WhyNoPrivateTmpfs();
    if (!why.empty())
        GTEST_SKIP() << why;
    const TDiskCase cases[] = {
        {"room for the save alone", SavePages, 0, false, {}, false, false, NoBackUp},
        {"room for half a copy more",
         SavePages + SavePages / 2,
         0,
         false,
         {},
         false,
         false,
         NoBackUp},
        {"room for half a copy more, written without a backup",
         SavePages + SavePages / 2,
         0,
         false,
         {"--yes-no-backup"},
         false,
         false,
         [](const std::string&) {
             return std::vector<std::string>{BackUpErrorText, NoBackUpQuestion, WriteErrorText};
         }},
        {"room for the backup but not for the new save",
         2 * SavePages,
         0,
         false,
         {},
         true,
         false,
         WriteError},
        {"an earlier backup and no room to replace it",
         2 * SavePages + SavePages / 2,
         0,
         true,
         {},
         false,
         false,
         NoBackUp},
        {"no name left for a temporary file", 4 * SavePages, 2, false, {}, false, false, NoBackUp},
        {"no name left for a temporary file, written without a backup",
         4 * SavePages,
         2,
         false,
         {"--yes-no-backup"},
         false,
         false,
         [](const std::string& save) {
             return std::vector<std::string>{BackUpErrorText, NoBackUpQuestion, CreateText(save)};
         }},
        {"room for save, backup and new save (control)",
         3 * SavePages,
         0,
         false,
         {},
         true,
         true,
         Written},
    };
    for (const TDiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TTempDir dir;
        const std::string disk = dir / "disk", stage = dir / "stage", out = dir / "out";
        for (const std::string& folder : {disk, stage, out})
            fs::create_directory(folder);
        testfiles::WriteBytes(stage + "/User1.qf", OldSave());
        if (c.earlierBackup)
            testfiles::WriteBytes(stage + "/User1.BAK", EarlierBackup());

        TTree expected = Snapshot(dir.Path());
        const std::string save = disk + "/User1.qf";
        std::vector<std::string> argv = {"/usr/bin/unshare",
                                         "-rm",
                                         "/bin/sh",
                                         "-c",
                                         DiskScript,
                                         "sh",
                                         disk,
                                         stage,
                                         out,
                                         std::to_string(c.pages * Page),
                                         std::to_string(c.inodes)};
        for (const std::string& a : RoadArgs(save, c.answers))
            argv.push_back(a);
        const TRoadResult result = RunRoad(dir, argv);

        ASSERT_EQ(result.ExitCode, 0)
            << "signal " << result.Signal << (result.TimedOut ? ", timed out" : "");
        EXPECT_EQ(result.Lines, c.lines(save));
        expected["out/User1.qf"] = File(c.written ? NewSave() : OldSave());
        if (c.backedUp)
            expected["out/User1.BAK"] = File(OldSave());
        else if (c.earlierBackup)
            expected["out/User1.BAK"] = File(EarlierBackup());
        EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
    }
}

TEST(FullDisk, AFileSizeLimitFailsTheBackupAndNothingIsWrittenWithoutOne)
{
    struct TLimitCase {
        const char* what;
        const char* limit;
        bool fits;
    };
    const TLimitCase cases[] = {
        {"a limit below the save's size", "100000", false},
        {"a limit one byte short of the save", "599999", false},
        {"a limit of the save's size (control)", "600000", true},
    };
    // The editors' road, and the grid's write on it.
    for (const std::string program : {ROADCHILD, GRIDCHILD}) {
        for (const TLimitCase& c : cases) {
            SCOPED_TRACE(program + ": " + c.what);
            testfiles::TTempDir dir;
            const std::string save = dir / "User1.qf";
            testfiles::WriteBytes(save, OldSave());
            testfiles::WriteBytes(dir / "User1.BAK", EarlierBackup());
            TTree expected = Snapshot(dir.Path());

            std::vector<std::string> argv = RoadArgs(save, {"--fsize", c.limit});
            argv[0] = program;
            const TRoadResult result = RunRoad(dir, argv);

            ASSERT_EQ(result.ExitCode, 0) << "signal " << result.Signal;
            const std::vector<std::string> lines =
                c.fits ? std::vector<std::string>{WrittenText}
                       : std::vector<std::string>{BackUpErrorText, NoBackUpQuestion};
            std::vector<std::string> shown = result.Lines;
            // The copy for the version history meets the limit first; it says so and stops nothing.
            if (!c.fits && !shown.empty()) {
                EXPECT_EQ(shown.front().rfind("履歴を保存できませんでした: ", 0), 0u)
                    << shown.front();
                EXPECT_NE(shown.front().find(": ファイルの大きさの制限を超えています"),
                          std::string::npos)
                    << shown.front();
                shown.erase(shown.begin());
            }
            EXPECT_EQ(shown, lines);
            if (c.fits) {
                expected["User1.qf"] = File(NewSave());
                expected["User1.BAK"] = File(OldSave());
            }
            EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
        }
    }
}

namespace {

// The mark a torn write leaves in the save's history below data, if any.
bool TornMarked(const std::string& data)
{
    const fs::path root = fs::path(data) / "qfedit/history";
    if (!fs::exists(root))
        return false;
    for (const auto& e : fs::directory_iterator(root))
        if (fs::exists(e.path() / "torn"))
            return true;
    return false;
}

struct TFileId {
    ino_t ino;
    int64_t mtime;
    bool operator==(const TFileId& o) const { return ino == o.ino && mtime == o.mtime; }
};
TFileId IdOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

// A hard-linked save is rewritten in place; a limit that meets the rewrite past the backup
// tears it. The player is told where the file as it was lies; the next write, by another
// process and program (as after a restart), makes no backup of the damaged file over the good
// .BAK and clears the mark once it has written the file whole; qfsave restore clears it too.
TEST(FullDisk, ARewriteTornPartWayIsToldAndNoLaterBackupCopiesItOverTheGoodOne)
{
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "then qfsave restore" : "then the grid's write");
        testfiles::TTempDir dir, data;
        const std::string save = dir / "User1.qf", bak = dir / "User1.BAK";
        testfiles::WriteBytes(save, OldSave());
        fs::create_hard_link(save, dir / "link.qf");

        const TRoadResult torn =
            RunRoad(dir, RoadArgs(save, {"--limit-at", "open:2", "100000"}), false, data.Path());
        ASSERT_EQ(torn.ExitCode, 0) << "signal " << torn.Signal;
        EXPECT_EQ(torn.Lines, std::vector<std::string>{TornText(save, bak)});
        EXPECT_EQ(testfiles::ReadBytes(bak), OldSave());
        EXPECT_TRUE(TornMarked(data.Path()));
        const TFileId goodBackup = IdOf(bak);

        if (restore) {
            setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
            const int status = WaitFor(StartQuiet({QFSAVE, "restore", save, "--yes"}));
            unsetenv("XDG_DATA_HOME");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(testfiles::ReadBytes(save), OldSave());
        } else {
            std::vector<std::string> argv = RoadArgs(save);
            argv[0] = GRIDCHILD;
            const TRoadResult next = RunRoad(dir, argv, false, data.Path());
            EXPECT_EQ(next.Lines, std::vector<std::string>{WrittenText});
            EXPECT_EQ(testfiles::ReadBytes(dir / "link.qf"), NewSave());
        }
        EXPECT_TRUE(IdOf(bak) == goodBackup) << "the .BAK was written again after the torn write";
        EXPECT_EQ(testfiles::ReadBytes(bak), OldSave());
        EXPECT_FALSE(TornMarked(data.Path())) << "a whole write leaves the mark";
    }
}

// qfsave tells why its write failed as the failing call said it: on a full disk the disk's own
// reason, though the folder would take a new file.
TEST(FullDisk, QfsaveGivesTheFullDiskAsTheReasonOfItsFailedWrite)
{
    const std::string why = WhyNoPrivateTmpfs();
    if (!why.empty())
        GTEST_SKIP() << why;
    testfiles::TTempDir dir, data;
    const std::string disk = dir / "disk", stage = dir / "stage", out = dir / "out";
    for (const std::string& folder : {disk, stage, out})
        fs::create_directory(folder);
    testfiles::WriteBytes(stage + "/User1.qf", OldSave());
    const testfiles::TProcessResult result = testfiles::RunProcess(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", DiskScript, "sh", disk, stage, out,
         std::to_string((SavePages + SavePages / 2) * Page), "0", "/bin/sh", "-c",
         "cd \"$0\" && XDG_DATA_HOME=\"$1\" \"$2\" set User1.qf countries 5 Money=1 --no-bak 2>&1",
         disk, data.Path(), QFSAVE});
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Output, "qfsave: ｽﾄﾘｰﾑへの書き込みｴﾗｰ（ディスクに空きがありません）\n");
    EXPECT_EQ(testfiles::ReadBytes(out + "/User1.qf"), OldSave());
    EXPECT_EQ(fs::directory_iterator(out)->path().filename(), "User1.qf");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1)
        << "a temporary was left";
}
