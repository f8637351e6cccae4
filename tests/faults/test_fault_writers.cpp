// Two writers on one save at once, as the real programs run them: two qfsave set, or one of
// them killed at a random moment. One writer at a time, so both changes land; a killed writer
// leaves the save whole, its lock goes with it, and the next writer clears what it left.
#include "faultkit.h"
#include "savefile/tables.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <random>

using namespace faultkit;

namespace {

// One writer's change: a field of a country, and the value set.
struct TChange {
    int32_t record;
    const char* field;
    int32_t value;
};
const TChange First{5, "Money", 111};
const TChange Second{9, "Iron", 22};

std::vector<uint8_t> With(std::vector<uint8_t> save, const TChange& change)
{
    const TFieldDef& f = *CountryTable.FindField(change.field);
    const size_t at = static_cast<size_t>(CountryTable.RecordBase(change.record) + f.Offset);
    save[at] = static_cast<uint8_t>(change.value);
    if (f.Bits == 16)
        save[at + 1] = static_cast<uint8_t>(change.value >> 8);
    return save;
}

// Starts qfsave set for the change.
pid_t StartSet(const std::string& save, const TChange& change)
{
    return StartQuiet({QFSAVE, "set", save, "countries", std::to_string(change.record),
                       std::string(change.field) + "=" + std::to_string(change.value)});
}

} // namespace

TEST(TwoWriters, TwoSetsAtOnceBothLandAndLeaveNoTemporary)
{
    const std::vector<uint8_t> both = With(With(OldSave(), First), Second);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testfiles::TTempDir dir;
        const std::string save = dir / "User1.qf";
        testfiles::WriteBytes(save, OldSave());
        const pid_t a = StartSet(save, First);
        const pid_t b = StartSet(save, Second);
        EXPECT_EQ(WaitFor(a), 0);
        EXPECT_EQ(WaitFor(b), 0);
        // The backup is the state before the second of them: the first one's result.
        TTree expected;
        expected["User1.qf"] = File(both);
        const TTree after = Snapshot(dir.Path());
        const bool firstWasFirst =
            after.count("User1.BAK") && after.at("User1.BAK").Bytes == With(OldSave(), First);
        expected["User1.BAK"] =
            File(firstWasFirst ? With(OldSave(), First) : With(OldSave(), Second));
        EXPECT_EQ(Diff(expected, after), "");
    }
}

TEST(TwoWriters, AWriterKilledAtARandomMomentLeavesTheSaveWholeAndTheOtherGoesOn)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<uint8_t> old = OldSave();
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testfiles::TTempDir dir;
        const std::string save = dir / "User1.qf";
        testfiles::WriteBytes(save, old);
        const bool killFirst = random() % 2 == 0;
        const pid_t a = StartSet(save, First);
        const pid_t b = StartSet(save, Second);
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(killFirst ? a : b, SIGKILL);
        const int codeA = WaitFor(a), codeB = WaitFor(b);
        const TChange& survivor = killFirst ? Second : First;
        const TChange& killed = killFirst ? First : Second;
        EXPECT_EQ(killFirst ? codeB : codeA, 0) << "the survivor failed";

        // Whole, with the survivor's change, and the killed one's only if it got as far as its
        // rename.
        const std::vector<uint8_t> bytes = testfiles::ReadBytes(save);
        const bool killedLanded = bytes == With(With(old, survivor), killed);
        EXPECT_TRUE(killedLanded || bytes == With(old, survivor))
            << "torn or lost: " << (killFirst ? codeA : codeB);

        // The kernel dropped the killed writer's lock; the next one clears its temporaries.
        const TChange third{20, "Money", 3};
        ASSERT_EQ(WaitFor(StartSet(save, third)), 0);
        const std::vector<uint8_t> afterThird = testfiles::ReadBytes(save);
        EXPECT_EQ(afterThird, With(bytes, third));
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"User1.BAK", "User1.qf"}));
    }
}
