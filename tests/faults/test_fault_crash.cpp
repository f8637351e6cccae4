// The road killed at every step of its two writes (the backup copy, then the save): after each
// kill the save is wholly the old file or wholly the new one, the backup wholly the earlier
// backup or wholly the old save, never the new save before the backup, and the next road clears
// what the killed one left behind.
#include "faultkit.h"
#include "savefile/tables.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

using namespace faultkit;

namespace {

struct TKillPoint {
    int write = 0;    // 1 the backup copy, 2 the save
    std::string step; // "open", "write", "fsync", "rename" or "settled" (the save's, after it)

    // The write's file replaced: at its rename, or the road waiting after the save's.
    bool Replaced() const { return step == "rename" || step == "settled"; }
};

// The last checkpoint the killed road reported.
TKillPoint WhereKilled(const std::vector<std::string>& lines)
{
    TKillPoint at;
    for (const std::string& line : lines) {
        if (line.rfind("checkpoint ", 0) != 0)
            continue;
        at.step = line.substr(line.rfind(' ') + 1);
        if (at.step == "open")
            ++at.write;
    }
    return at;
}

// ".<name>.tmp-" and six letters or digits: how the writer names a temporary file of name.
bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
    const std::string stem = "." + name + ".tmp-";
    return entry.size() == stem.size() + 6 && entry.compare(0, stem.size(), stem) == 0 &&
           entry.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                   stem.size()) == std::string::npos;
}

} // namespace

TEST(CrashSweep, AKillAtAnyStepOfBackUpAndSaveLeavesEachFileWhole)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    const std::string backup = dir / "User1.BAK";
    std::set<std::string> stepsKilled;
    bool completed = false;

    for (int k = 1; k < 1000; ++k) {
        SCOPED_TRACE("killed at checkpoint " + std::to_string(k));
        testfiles::WriteBytes(save, OldSave());
        testfiles::WriteBytes(backup, EarlierBackup());
        const TTree before = Snapshot(dir.Path());

        const TRoadResult killed = RunRoad(dir, RoadArgs(save, {"--kill-at", std::to_string(k)}));
        TTree expected = before;
        if (killed.ExitCode == 0) {
            completed = true;
            EXPECT_EQ(killed.Lines.back(), WrittenText);
            expected["User1.qf"] = File(NewSave());
            expected["User1.BAK"] = File(OldSave());
            EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
            break;
        }
        ASSERT_EQ(killed.Signal, SIGKILL) << "exit " << killed.ExitCode;
        const TKillPoint at = WhereKilled(killed.Lines);
        ASSERT_TRUE(at.write == 1 || at.write == 2) << "no checkpoint before the kill";
        stepsKilled.insert(std::to_string(at.write) + " " + at.step);

        // Each write replaces its file at its rename, and not a moment before.
        const bool backupReplaced = at.write == 2 || at.Replaced();
        const bool saveReplaced = at.write == 2 && at.Replaced();
        expected["User1.BAK"] = File(backupReplaced ? OldSave() : EarlierBackup());
        expected["User1.qf"] = File(saveReplaced ? NewSave() : OldSave());
        TTree after = Snapshot(dir.Path());
        std::vector<std::string> strays;
        for (auto it = after.begin(); it != after.end();) {
            if (expected.count(it->first)) {
                ++it;
                continue;
            }
            strays.push_back(it->first);
            it = after.erase(it);
        }
        EXPECT_EQ(Diff(expected, after), "");
        // The write under way leaves its own temporary file, and nothing else appears.
        if (at.Replaced()) {
            EXPECT_TRUE(strays.empty()) << strays.size() << " strays";
        } else {
            ASSERT_EQ(strays.size(), 1u);
            EXPECT_TRUE(IsTemporaryOf(strays[0], at.write == 1 ? "User1.BAK" : "User1.qf"))
                << strays[0];
        }

        // The next road runs over what the killed one left, and sweeps its temporary file away.
        const TTree left = Snapshot(dir.Path());
        const TRoadResult next = RunRoad(dir, RoadArgs(save));
        EXPECT_EQ(next.Lines, std::vector<std::string>{WrittenText});
        TTree clean = before;
        clean["User1.BAK"] = left.at("User1.qf");
        clean["User1.qf"] = File(NewSave());
        EXPECT_EQ(Diff(clean, Snapshot(dir.Path())), "");
    }
    EXPECT_TRUE(completed) << "the road never ran to its end";
    // Every kind of step of both writes was among the kills.
    for (const char* write : {"1 ", "2 "})
        for (const char* step : {"open", "write", "fsync", "rename"})
            EXPECT_TRUE(stepsKilled.count(std::string(write) + step))
                << "never killed after " << write << step;
    EXPECT_TRUE(stepsKilled.count("2 settled")) << "never killed while the road waits";
}

// A hard-linked save is rewritten in place, where a kill can tear it: the backup behind it must
// already be whole on disk by then, and the link is never cut.
TEST(CrashSweep, AKillDuringARewriteInPlaceFindsTheBackupWholeBehindIt)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    const std::string backup = dir / "User1.BAK";
    const std::string link = dir / "other.qf";
    std::set<std::string> stepsKilled;
    bool completed = false;
    for (int k = 1; k < 1000 && !completed; ++k) {
        SCOPED_TRACE("killed at checkpoint " + std::to_string(k));
        std::filesystem::remove(link);
        testfiles::WriteBytes(save, OldSave());
        std::filesystem::create_hard_link(save, link);
        testfiles::WriteBytes(backup, EarlierBackup());

        const TRoadResult killed = RunRoad(dir, RoadArgs(save, {"--kill-at", std::to_string(k)}));
        EXPECT_TRUE(std::filesystem::equivalent(save, link)) << "the hard link was cut";
        if (killed.ExitCode == 0) {
            completed = true;
            EXPECT_EQ(testfiles::ReadBytes(save), NewSave());
            EXPECT_EQ(testfiles::ReadBytes(backup), OldSave());
            continue;
        }
        ASSERT_EQ(killed.Signal, SIGKILL) << "exit " << killed.ExitCode;
        const TKillPoint at = WhereKilled(killed.Lines);
        stepsKilled.insert(std::to_string(at.write) + " " + at.step);
        if (at.write == 2)
            EXPECT_EQ(testfiles::ReadBytes(backup), OldSave())
                << "the save was rewritten before its backup was whole";
        else
            EXPECT_EQ(testfiles::ReadBytes(save), OldSave());
    }
    EXPECT_TRUE(completed) << "the road never ran to its end";
    for (const char* step : {"2 open", "2 write", "2 truncate", "2 fsync"})
        EXPECT_TRUE(stepsKilled.count(step)) << "never killed after " << step;
}

// The game wrote the save after the load (a byte outside the tables and another country's
// money), and the road applies its one change to that file: a kill at any step leaves the save
// wholly the game's or wholly merged, and the backup the earlier one or wholly the game's;
// the next road over what is left ends with the merged save.
TEST(CrashSweep, AKillAtAnyStepOfAMergedWriteLeavesTheGamesSaveOrTheMergedOne)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    const std::string backup = dir / "User1.BAK";
    std::vector<uint8_t> game = OldSave();
    game[10] ^= 0xFF;
    const size_t otherMoney = static_cast<size_t>(CountryTable.RecordBase(RoadRecord + 1) +
                                                  CountryTable.FindField("Money")->Offset);
    game[otherMoney] ^= 0x0F;
    std::vector<uint8_t> merged = game;
    const size_t money = static_cast<size_t>(CountryTable.RecordBase(RoadRecord) +
                                             CountryTable.FindField("Money")->Offset);
    merged[money] = RoadMoney & 0xFF;
    merged[money + 1] = RoadMoney >> 8;
    std::set<std::string> stepsKilled;
    bool completed = false;

    for (int k = 1; k < 1000 && !completed; ++k) {
        SCOPED_TRACE("killed at checkpoint " + std::to_string(k));
        testfiles::WriteBytes(save, OldSave());
        testfiles::WriteBytes(backup, EarlierBackup());
        TRoad road(dir,
                   RoadArgs(save, {"--pause", "--yes-changed", "--kill-at", std::to_string(k)}),
                   false);
        ASSERT_TRUE(road.WaitLoaded());
        testfiles::WriteBytes(save, game); // the game rewrites its save in place
        road.Resume();
        const TRoadResult killed = road.Wait();
        if (killed.ExitCode == 0) {
            completed = true;
            EXPECT_EQ(killed.Lines.back(), WrittenText);
            EXPECT_EQ(testfiles::ReadBytes(save), merged);
            EXPECT_EQ(testfiles::ReadBytes(backup), game);
            continue;
        }
        ASSERT_EQ(killed.Signal, SIGKILL) << "exit " << killed.ExitCode;
        const TKillPoint at = WhereKilled(killed.Lines);
        ASSERT_TRUE(at.write == 1 || at.write == 2) << "no checkpoint before the kill";
        stepsKilled.insert(std::to_string(at.write) + " " + at.step);
        const std::vector<uint8_t> left = testfiles::ReadBytes(save);
        EXPECT_TRUE(left == game || (at.write == 2 && left == merged))
            << "the save is torn or merged too early";
        const std::vector<uint8_t> kept = testfiles::ReadBytes(backup);
        EXPECT_TRUE(kept == EarlierBackup() || kept == game) << "the backup is torn";
        if (at.write == 2) {
            EXPECT_EQ(kept, game) << "the save was replaced before its backup was whole";
        }

        const TRoadResult next = RunRoad(dir, RoadArgs(save));
        EXPECT_EQ(next.Lines, std::vector<std::string>{WrittenText});
        EXPECT_EQ(testfiles::ReadBytes(save), merged);
    }
    EXPECT_TRUE(completed) << "the road never ran to its end";
    for (const char* write : {"1 ", "2 "})
        for (const char* step : {"open", "write", "fsync", "rename"})
            EXPECT_TRUE(stepsKilled.count(std::string(write) + step))
                << "never killed after " << write << step;
}
