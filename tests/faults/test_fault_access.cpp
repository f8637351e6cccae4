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
        : dir(d), saves(d / "saves"), other(d / "other"), save(saves + "/User1.qf"), backup(saves + "/User1.BAK")
    {
        fs::create_directory(saves);
        fs::create_directory(other);
        testfiles::WriteBytes(save, OldSave());
        GiveToChild(saves, 0755);
        GiveToChild(other, 0755);
        GiveToChild(save, 0644);
    }
    void PutFile(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode = 0644) const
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
    std::function<void(const TLayout&)> before; // sets the scene before the road starts
    std::function<void(const TLayout&)> afterLoad; // changes it while the file is loaded
    std::string (*message)(const std::string& save);
    // The names that the road may change, relative to dir, with what they hold afterwards.
    std::function<void(const TLayout&, TTree&)> changes;
};

std::string Written(const std::string&) { return WrittenText; }

void BackedUpAndWritten(const TLayout&, TTree& t)
{
    t["saves/User1.BAK"] = File(OldSave());
    t["saves/User1.qf"] = File(NewSave());
}

void Nothing(const TLayout&, TTree&) {}

} // namespace

TEST(Access, TheRoadAsAnUnprivilegedUserNeverTearsTheSaveOrWritesElsewhere)
{
    const std::string why = WhyNoUnprivilegedUser();
    if (!why.empty())
        GTEST_SKIP() << why;
    const auto none = [](const TLayout&) {};
    const TAccessCase cases[] = {
        {"a writable folder (control)", none, none, Written, BackedUpAndWritten},
        {"a read-only save", [](const TLayout& l) { GiveToChild(l.save, 0444); }, none, CreateText,
         [](const TLayout&, TTree& t) { t["saves/User1.BAK"] = File(OldSave()); }},
        {"a read-only folder with an earlier backup",
         [](const TLayout& l) {
             l.PutFile(l.backup, EarlierBackup());
             GiveToChild(l.saves, 0555);
         },
         none, CreateText, Nothing},
        {"the folder gone after the load", none,
         [](const TLayout& l) { fs::rename(l.saves, l.dir / "saves-gone"); }, CreateText, Nothing},
        {"the save replaced by a folder after the load",
         [](const TLayout& l) { l.PutFile(l.backup, EarlierBackup()); },
         [](const TLayout& l) {
             fs::rename(l.save, l.other + "/User1.qf");
             l.PutFolder(l.save);
         },
         CreateText, Nothing},
        {"the backup's name taken by a folder", [](const TLayout& l) { l.PutFolder(l.backup); }, none, Written,
         [](const TLayout&, TTree& t) { t["saves/User1.qf"] = File(NewSave()); }},
        {"the backup's name a symlink to another file",
         [](const TLayout& l) {
             l.PutFile(l.other + "/precious.dat", {7, 7, 7});
             l.PutLink("../other/precious.dat", l.backup);
         },
         none, Written, BackedUpAndWritten},
        {"the save a symlink into another folder",
         [](const TLayout& l) {
             fs::rename(l.save, l.other + "/User1.qf");
             l.PutLink("../other/User1.qf", l.save);
         },
         none, Written,
         [](const TLayout&, TTree& t) {
             t["saves/User1.BAK"] = File(OldSave());
             t["other/User1.qf"] = File(NewSave());
         }},
    };
    for (const TAccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TTempDir dir;
        const TLayout layout(dir);
        c.before(layout);

        TRoad road(dir, RoadArgs(layout.save, {"--pause"}), true);
        ASSERT_TRUE(road.WaitLoaded()) << "the road ended before the write";
        c.afterLoad(layout);
        TTree expected = Snapshot(dir.Path());
        road.Resume();
        const TRoadResult result = road.Wait();

        ASSERT_EQ(result.ExitCode, 0) << "signal " << result.Signal << (result.TimedOut ? ", timed out" : "");
        EXPECT_EQ(result.Lines, std::vector<std::string>{c.message(layout.save)});
        c.changes(layout, expected);
        EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
    }
}
