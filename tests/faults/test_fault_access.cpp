// The road as an unprivileged user (root passes every permission check, so the child runs as
// nobody) against files and folders that refuse it or are not what they were at the load: the
// save is never torn, nothing is written but the save and its backup, and the message is the
// write's own.
#include "faultkit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

// The tree every case starts from: dir/saves/User1.qf and dir/other/, both the child's own.
struct TLayout {
    const testfiles::TTempDir& dir;
    std::string saves, other, save, backup;
    explicit TLayout(const testfiles::TTempDir& d)
        : dir(d),
          saves(d / "saves"),
          other(d / "other"),
          save(saves + "/User1.qf"),
          backup(saves + "/User1.BAK")
    {
        fs::create_directory(saves);
        fs::create_directory(other);
        testfiles::WriteBytes(save, OldSave());
        GiveToChild(saves, 0755);
        GiveToChild(other, 0755);
        GiveToChild(save, 0644);
    }
    void PutFile(const std::string& path, const std::vector<uint8_t>& bytes,
                 mode_t mode = 0644) const
    {
        testfiles::WriteBytes(path, bytes);
        GiveToChild(path, mode);
    }
    void PutFolder(const std::string& path) const
    {
        fs::create_directory(path);
        GiveToChild(path, 0755);
    }
    void PutLink(const std::string& target, const std::string& path) const
    {
        fs::create_symlink(target, path);
        if (geteuid() == 0 && lchown(path.c_str(), ChildUid(), ChildGid()) != 0)
            throw std::runtime_error("lchown failed");
    }
};

struct TAccessCase {
    const char* what;
    std::function<void(const TLayout&)> before;    // sets the scene before the road starts
    std::function<void(const TLayout&)> afterLoad; // changes it while the file is loaded
    std::vector<std::string> answers;              // the road's --yes-... options
    std::vector<std::string> (*lines)(const std::string& save);
    // The names that the road may change, relative to dir, with what they hold afterwards.
    std::function<void(const TLayout&, TTree&)> changes;
    // What else must hold afterwards (owner, mode), or nullptr.
    std::function<void(const TLayout&)> check;
};

std::vector<std::string> Written(const std::string&) { return {WrittenText}; }
std::vector<std::string> Created(const std::string& save) { return {CreateText(save)}; }
std::vector<std::string> NoBackUp(const std::string&)
{
    return {BackUpErrorText, NoBackUpQuestion};
}
std::vector<std::string> BehindTheHistory(const std::string&)
{
    return {BackUpErrorText, VersionOnlyQuestion};
}
std::vector<std::string> BehindTheHistoryThenWritten(const std::string&)
{
    return {BackUpErrorText, VersionOnlyQuestion, WrittenText};
}
std::vector<std::string> Changed(const std::string& save) { return {ChangedText(save)}; }

void BackedUpAndWritten(const TLayout&, TTree& t)
{
    t["saves/User1.BAK"] = File(OldSave());
    t["saves/User1.qf"] = File(NewSave());
}

void Nothing(const TLayout&, TTree&) {}

struct stat StatOf(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return st;
}

// Hands a path back to root, who is "another user" to the child.
void GiveToRoot(const std::string& path, mode_t mode)
{
    if (chown(path.c_str(), 0, 0) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot give " + path + " to root");
}

// Runs every case through the write of program (roadchild or gridchild, on one command line).
void RunAccessCases(const std::string& program)
{
    const std::string why = WhyNoUnprivilegedUser();
    if (!why.empty())
        GTEST_SKIP() << why;
    const bool root = geteuid() == 0;
    const auto none = [](const TLayout&) {};
    const TAccessCase cases[] = {
        {"a writable folder (control)", none, none, {}, Written, BackedUpAndWritten, nullptr},
        {"a read-only save",
         [](const TLayout& l) { GiveToChild(l.save, 0444); },
         none,
         {},
         Created,
         [](const TLayout&, TTree& t) { t["saves/User1.BAK"] = File(OldSave()); },
         nullptr},
        // No file can be created there, so both the backup and the save are rewritten in place.
        {"a read-only folder with a writable save and backup",
         [](const TLayout& l) {
             l.PutFile(l.backup, EarlierBackup());
             GiveToChild(l.saves, 0555);
         },
         none,
         {},
         Written,
         BackedUpAndWritten,
         nullptr},
        // No replace can be made there, but the history holds the save: the question says so, and
        // はい rewrites the save in place behind that version.
        {"a read-only folder and no backup yet",
         [](const TLayout& l) { GiveToChild(l.saves, 0555); },
         none,
         {},
         BehindTheHistory,
         Nothing,
         nullptr},
        {"a read-only folder and no backup yet, written without one",
         [](const TLayout& l) { GiveToChild(l.saves, 0555); },
         none,
         {"--yes-no-backup"},
         BehindTheHistoryThenWritten,
         [](const TLayout&, TTree& t) { t["saves/User1.qf"] = File(NewSave()); },
         nullptr},
        {"a read-only backup",
         [](const TLayout& l) { l.PutFile(l.backup, EarlierBackup(), 0444); },
         none,
         {},
         NoBackUp,
         Nothing,
         nullptr},
        {"the folder gone after the load",
         none,
         [](const TLayout& l) { fs::rename(l.saves, l.dir / "saves-gone"); },
         {},
         Changed,
         Nothing,
         nullptr},
        {"the save replaced by a folder after the load",
         [](const TLayout& l) { l.PutFile(l.backup, EarlierBackup()); },
         [](const TLayout& l) {
             fs::rename(l.save, l.other + "/User1.qf");
             l.PutFolder(l.save);
         },
         {},
         Created,
         Nothing,
         nullptr},
        {"the backup's name taken by a folder",
         [](const TLayout& l) { l.PutFolder(l.backup); },
         none,
         {},
         NoBackUp,
         Nothing,
         nullptr},
        {"the backup's name taken by a folder, written without a backup",
         [](const TLayout& l) { l.PutFolder(l.backup); },
         none,
         {"--yes-no-backup"},
         [](const std::string&) {
             return std::vector<std::string>{BackUpErrorText, NoBackUpQuestion, WrittenText};
         },
         [](const TLayout&, TTree& t) { t["saves/User1.qf"] = File(NewSave()); },
         nullptr},
        {"the backup's name a symlink to another file",
         [](const TLayout& l) {
             l.PutFile(l.other + "/precious.dat", {7, 7, 7});
             l.PutLink("../other/precious.dat", l.backup);
         },
         none,
         {},
         Written,
         BackedUpAndWritten,
         nullptr},
        {"the save a symlink into another folder",
         [](const TLayout& l) {
             fs::rename(l.save, l.other + "/User1.qf");
             l.PutLink("../other/User1.qf", l.save);
         },
         none,
         {},
         Written,
         [](const TLayout&, TTree& t) {
             t["saves/User1.BAK"] = File(OldSave());
             t["other/User1.qf"] = File(NewSave());
         },
         nullptr},
        // A replace would cut the other name off the new content.
        {"a hard-linked save",
         [](const TLayout& l) { fs::create_hard_link(l.save, l.other + "/User1.qf"); },
         none,
         {},
         Written,
         [](const TLayout& l, TTree& t) {
             BackedUpAndWritten(l, t);
             t["other/User1.qf"] = File(NewSave());
         },
         nullptr},
        // A new backup is as private as the save, whatever an older backup's bits were.
        {"a private save beside an open older backup",
         [](const TLayout& l) {
             GiveToChild(l.save, 0600);
             l.PutFile(l.backup, EarlierBackup(), 0644);
         },
         none,
         {},
         Written,
         BackedUpAndWritten,
         [](const TLayout& l) { EXPECT_EQ(StatOf(l.backup).st_mode & 07777, 0600u); }},
    };
    // Saves that belong to another user (root, to the child): a replace would take them over,
    // so they are rewritten in place and keep their owner.
    const TAccessCase othersCases[] = {
        {"a save owned by another user",
         [](const TLayout& l) { GiveToRoot(l.save, 0666); },
         none,
         {},
         Written,
         BackedUpAndWritten,
         [](const TLayout& l) { EXPECT_EQ(StatOf(l.save).st_uid, 0u); }},
        {"a save of the player's in a group he is not in",
         [](const TLayout& l) {
             if (chown(l.save.c_str(), ChildUid(), 0) != 0)
                 throw std::runtime_error("cannot chown the save");
         },
         none,
         {},
         Written,
         BackedUpAndWritten,
         [](const TLayout& l) { EXPECT_EQ(StatOf(l.save).st_gid, 0u); }},
        {"a sticky shared folder of another user",
         [](const TLayout& l) {
             GiveToRoot(l.saves, 01777);
             GiveToRoot(l.save, 0666);
         },
         none,
         {},
         Written,
         BackedUpAndWritten,
         [](const TLayout& l) { EXPECT_EQ(StatOf(l.save).st_uid, 0u); }},
    };
    std::vector<const TAccessCase*> all;
    for (const TAccessCase& c : cases)
        all.push_back(&c);
    if (root)
        for (const TAccessCase& c : othersCases)
            all.push_back(&c);
    for (const TAccessCase* c : all) {
        SCOPED_TRACE(c->what);
        testfiles::TTempDir dir;
        const TLayout layout(dir);
        c->before(layout);

        std::vector<std::string> argv = RoadArgs(layout.save, c->answers);
        argv[0] = program;
        argv.push_back("--pause");
        TRoad road(dir, argv, true);
        ASSERT_TRUE(road.WaitLoaded()) << "the road ended before the write";
        c->afterLoad(layout);
        TTree expected = Snapshot(dir.Path());
        road.Resume();
        const TRoadResult result = road.Wait();

        ASSERT_EQ(result.ExitCode, 0)
            << "signal " << result.Signal << (result.TimedOut ? ", timed out" : "");
        EXPECT_EQ(result.Lines, c->lines(layout.save));
        c->changes(layout, expected);
        EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
        if (c->check)
            c->check(layout);
    }
}

} // namespace

TEST(Access, TheRoadAsAnUnprivilegedUserNeverTearsTheSaveOrWritesElsewhere)
{
    RunAccessCases(ROADCHILD);
}

// The grid calls the road through its own write: the same cases, the same files afterwards.
TEST(Access, TheGridsWriteAsAnUnprivilegedUserNeverTearsTheSaveOrWritesElsewhere)
{
    RunAccessCases(GRIDCHILD);
}

namespace {

// The versions of the history below data, by their bytes.
std::vector<std::vector<uint8_t>> KeptVersions(const std::string& data)
{
    std::vector<std::vector<uint8_t>> kept;
    const fs::path root = fs::path(data) / "qfedit/history";
    if (!fs::exists(root))
        return kept;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string().find('Z') != std::string::npos)
            kept.push_back(testfiles::ReadBytes(e.path()));
    return kept;
}

void RunWithoutBackupCases(const std::string& program)
{
    const std::string why = WhyNoUnprivilegedUser();
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const bool history : {true, false}) {
        SCOPED_TRACE(history ? "with a history" : "with no history possible");
        testfiles::TTempDir dir, data;
        const TLayout layout(dir);
        GiveToChild(layout.saves, 0555);
        GiveToChild(data.Path(), history ? 0755 : 0555);
        std::vector<std::string> argv = RoadArgs(layout.save, {"--yes-no-backup", "--pause"});
        argv[0] = program;
        TRoad road(dir, argv, true, data.Path());
        ASSERT_TRUE(road.WaitLoaded()) << "the road ended before the write";
        const TTree before = Snapshot(dir.Path());
        road.Resume();
        const TRoadResult result = road.Wait();

        ASSERT_EQ(result.ExitCode, 0)
            << "signal " << result.Signal << (result.TimedOut ? ", timed out" : "");
        TTree expected = before;
        if (history) {
            EXPECT_EQ(result.Lines, (std::vector<std::string>{BackUpErrorText, VersionOnlyQuestion,
                                                              WrittenText}));
            expected["saves/User1.qf"] = File(NewSave());
            EXPECT_EQ(KeptVersions(data.Path()), std::vector<std::vector<uint8_t>>{OldSave()})
                << "the version the rewrite stood behind";
        } else {
            // Nothing is asked that cannot work: the refusal names the folder and the history's
            // reason.
            ASSERT_EQ(result.Lines.size(), 2u);
            EXPECT_EQ(result.Lines[0].rfind("履歴を保存できませんでした: " + data.Path(), 0), 0u)
                << result.Lines[0];
            EXPECT_EQ(result.Lines[1].rfind(UnsafeTextStart(layout.save) + layout.saves + ": ", 0),
                      0u)
                << result.Lines[1];
            EXPECT_NE(result.Lines[1].find(result.Lines[0]), std::string::npos) << result.Lines[1];
        }
        EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
    }
}

} // namespace

TEST(Access, WithoutABackupTheSaveIsRewrittenOnlyBehindAVersionInTheHistory)
{
    RunWithoutBackupCases(ROADCHILD);
}

TEST(Access, TheGridsWriteWithoutABackupStandsOnlyBehindAVersionInTheHistory)
{
    RunWithoutBackupCases(GRIDCHILD);
}
