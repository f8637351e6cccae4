// The records of a save and their change set, and the save road applying that change set to a
// file another program (the game) wrote after the load: fields changed by the player only, by
// the game only, by both (to the same value and to different ones), bytes outside the tables,
// the proficiency switch. Each case is written through the road onto the newer file and the
// result compared byte for byte with the file the case expects, built from plain offsets.
#include "savefile/records.h"
#include "savefile/saveroad.h"
#include "savefile/savewrite.h"

#include "rtl/codec.h"
#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testfiles::ReadBytes;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

const std::vector<const TTableDef*> BothTables = {&CountryTable, &GeneralTable};

int Column(const TTableDef& table, const char* field)
{
    return static_cast<int>(table.FindField(field) - table.Fields.data());
}

int SwitchColumn() { return static_cast<int>(GeneralTable.Fields.size()); }

// One value put into a save by file position, as the game would: a field's bytes little-endian,
// or a switch byte by byte. The record layer is not used to build what a test expects.
struct TPut {
    const TTableDef* Table;
    int32_t Record;
    int Column;
    int32_t Value;
};

void Put(std::vector<uint8_t>& bytes, const TPut& p)
{
    const int32_t base = p.Table->RecordBase(p.Record);
    if (p.Column == static_cast<int>(p.Table->Fields.size())) {
        for (size_t i = 0; i < p.Table->SwitchOffsets.size(); ++i)
            bytes[static_cast<size_t>(base + p.Table->SwitchOffsets[i])] =
                static_cast<uint8_t>(p.Value >> (8 * i));
        return;
    }
    const TFieldDef& f = p.Table->Fields[static_cast<size_t>(p.Column)];
    for (int i = 0; i < f.Bits / 8; ++i)
        bytes[static_cast<size_t>(base + f.Offset + i)] = static_cast<uint8_t>(p.Value >> (8 * i));
}

struct TMergeCase {
    const char* Name;
    std::vector<TPut> Player;       // set through the records after the load
    std::vector<TPut> Game;         // written into the file after the load
    std::vector<int32_t> GameBytes; // positions outside the tables the game flips
    TMergeChoice Choice;            // the answer to the merge
    size_t Conflicts;               // how many changes of the plan the game met
    std::vector<TPut> Expected;     // onto the game's file: what the write must add
};

// Cases are built on first use: the tables are another file's statics.
const std::vector<TMergeCase>& MergeCases()
{
    const TPut MoneyOf7{&CountryTable, 7, Column(CountryTable, "Money"), 50000};
    const TPut LoyaltyOf5{&GeneralTable, 5, Column(GeneralTable, "Loyalty"), 100};
    const TPut GameLoyaltyOf5{&GeneralTable, 5, Column(GeneralTable, "Loyalty"), 80};
    const TPut GameMeritOf9{&GeneralTable, 9, Column(GeneralTable, "Merit"), 3};
    const TPut GameMoneyOf8{&CountryTable, 8, Column(CountryTable, "Money"), 123};
    const TPut MaxOf5{&GeneralTable, 5, SwitchColumn(), 0xFFFF};
    static const std::vector<TMergeCase> cases = {
        {"PlayerOnly",
         {MoneyOf7, LoyaltyOf5},
         {},
         {10, 20000, 599999},
         TMergeChoice::Ours,
         0,
         {MoneyOf7, LoyaltyOf5}},
        {"GameOnlyElsewhere",
         {MoneyOf7},
         {GameMeritOf9, GameMoneyOf8},
         {10},
         TMergeChoice::Ours,
         0,
         {MoneyOf7}},
        {"BothTheSameValue",
         {LoyaltyOf5},
         {LoyaltyOf5, GameMeritOf9},
         {},
         TMergeChoice::Ours,
         0,
         {LoyaltyOf5}},
        {"BothDifferentOursWins",
         {LoyaltyOf5, MoneyOf7},
         {GameLoyaltyOf5},
         {},
         TMergeChoice::Ours,
         1,
         {LoyaltyOf5, MoneyOf7}},
        {"BothDifferentTheirsKept",
         {LoyaltyOf5, MoneyOf7},
         {GameLoyaltyOf5},
         {},
         TMergeChoice::Theirs,
         1,
         {MoneyOf7}},
        {"SwitchOnly", {MaxOf5}, {GameMeritOf9}, {}, TMergeChoice::Ours, 0, {MaxOf5}},
        {"SwitchMetTheGamesByte",
         {MaxOf5},
         {{&GeneralTable, 5, SwitchColumn(), 0x0300}},
         {},
         TMergeChoice::Theirs,
         1,
         {}},
        {"Declined", {MoneyOf7}, {GameMeritOf9}, {10}, TMergeChoice::Decline, 0, {}},
    };
    return cases;
}

class RecordsMerge : public testing::TestWithParam<TMergeCase> {};

TEST_P(RecordsMerge, OnlyThePlayersChangesGoIntoTheNewerFile)
{
    const TMergeCase& c = GetParam();
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    const std::vector<uint8_t> original = savefixture::MakeSave();
    WriteBytes(path, original);

    TZubFileDump image(nullptr);
    image.FileName = path;
    ASSERT_TRUE(image.Load());
    TSaveRecords records(image, BothTables);
    for (const TPut& p : c.Player)
        records.SetValue({p.Table, p.Record, p.Column}, p.Value);
    const std::vector<uint8_t> edited = [&] {
        std::vector<uint8_t> b = original;
        for (const TPut& p : c.Player)
            Put(b, p);
        return b;
    }();

    std::vector<uint8_t> game = original;
    for (const TPut& p : c.Game)
        Put(game, p);
    for (int32_t at : c.GameBytes)
        game[static_cast<size_t>(at)] ^= 0xFF;
    WriteBytes(path + ".new", game);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);

    std::vector<TFieldChange> asked;
    TSaveSteps steps;
    steps.Records = &records;
    steps.MergeChanged = [&](const std::vector<TFieldChange>& plan) {
        asked = plan;
        return c.Choice;
    };
    TSaveRoad road;
    const TSaveResult result = road.Save(image, steps);

    ASSERT_EQ(asked.size(), c.Player.size()) << "the plan is the player's changes, no more";
    size_t conflicts = 0;
    for (const TFieldChange& change : asked) {
        conflicts += change.Conflict();
        const auto set = std::find_if(c.Player.begin(), c.Player.end(), [&](const TPut& p) {
            return change.Field == TFieldRef{p.Table, p.Record, p.Column};
        });
        ASSERT_NE(set, c.Player.end());
        EXPECT_EQ(change.Wanted, set->Value);
    }
    EXPECT_EQ(conflicts, c.Conflicts);
    if (c.Choice == TMergeChoice::Decline) {
        EXPECT_EQ(result, TSaveResult::Declined);
        EXPECT_EQ(ReadBytes(path), game);
        EXPECT_EQ(records.Changes().size(), c.Player.size()) << "a declined merge keeps every edit";
        ASSERT_EQ(image.GetSize(), static_cast<int32_t>(edited.size()));
        for (int32_t at = 0; at < image.GetSize(); ++at)
            ASSERT_EQ(image.ReadAt(at, 1), edited[static_cast<size_t>(at)]) << "image byte " << at;
        return;
    }
    ASSERT_EQ(result, TSaveResult::Written) << road.ErrMsg;
    std::vector<uint8_t> expected = game;
    for (const TPut& p : c.Expected)
        Put(expected, p);
    EXPECT_EQ(testfiles::ReadBytes(path), expected);
    // The window shows the file as written, and nothing of it is a change any more.
    EXPECT_TRUE(records.Changes().empty());
    EXPECT_FALSE(image.Modified());
    TSaveRoad next;
    EXPECT_EQ(next.Save(image, steps), TSaveResult::Written);
    EXPECT_EQ(asked.size(), c.Player.size()) << "the file just written was taken for changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordsMerge, testing::ValuesIn(MergeCases()),
                         [](const testing::TestParamInfo<TMergeCase>& info) {
                             return info.param.Name;
                         });

// A save nobody else wrote is written as the image, whatever the plan would say: no question.
TEST(Records, AnUnchangedSaveIsWrittenAsTheImageWithoutAMerge)
{
    TTempDir dir;
    const std::string path = dir / "User1.qf";
    std::vector<uint8_t> expected = savefixture::MakeSave();
    WriteBytes(path, expected);
    TZubFileDump image(nullptr);
    image.FileName = path;
    ASSERT_TRUE(image.Load());
    TSaveRecords records(image, BothTables);
    const TPut money{&CountryTable, 7, Column(CountryTable, "Money"), 50000};
    records.SetValue({money.Table, money.Record, money.Column}, money.Value);
    bool asked = false;
    TSaveSteps steps;
    steps.Records = &records;
    steps.MergeChanged = [&](const std::vector<TFieldChange>&) {
        asked = true;
        return TMergeChoice::Decline;
    };
    TSaveRoad road;
    ASSERT_EQ(road.Save(image, steps), TSaveResult::Written);
    EXPECT_FALSE(asked);
    Put(expected, money);
    EXPECT_EQ(ReadBytes(path), expected);
}

// The change set is the difference with the load: a value set back is none, a 16-bit field
// and the packed switch read back as set, and nothing moves the image's record base.
TEST(Records, TheChangeSetIsTheDifferenceWithTheLoad)
{
    TZubFileDump image(nullptr);
    TTempDir dir;
    image.FileName = dir / "User1.qf";
    WriteBytes(image.FileName, savefixture::MakeSave());
    ASSERT_TRUE(image.Load());
    image.Offset = 1234;
    TSaveRecords records(image, BothTables);
    const TFieldRef money{&CountryTable, 41, Column(CountryTable, "Money")};
    const TFieldRef max{&GeneralTable, 201, SwitchColumn()};
    const int32_t moneyLoaded = records.Value(money);
    const int32_t maxLoaded = records.Value(max);

    records.SetValue(money, 300);
    records.SetValue(max, TSaveRecords::SwitchMax(GeneralTable));
    EXPECT_EQ(image.ReadAt(CountryTable.RecordBase(41) + 25, 2), 300u);
    EXPECT_EQ(image.ReadAt(GeneralTable.RecordBase(201) + 47, 1), 255u);
    EXPECT_EQ(image.ReadAt(GeneralTable.RecordBase(201) + 48, 1), 255u);
    const std::vector<TFieldChange> changes = records.Changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].Field == money);
    EXPECT_EQ(changes[0].Loaded, moneyLoaded);
    EXPECT_EQ(changes[0].Wanted, 300);
    EXPECT_TRUE(changes[1].Field == max);
    EXPECT_EQ(changes[1].Loaded, maxLoaded);
    EXPECT_EQ(changes[1].Wanted, 0xFFFF);

    records.SetValue(money, moneyLoaded);
    EXPECT_EQ(records.Changes().size(), 1u) << "a value typed back is no change";
    EXPECT_EQ(image.Offset, 1234);
}

// The conflict box lists at most 20 fields, each as 「将軍 5 <name> の忠誠: ファイル 80、こちら
// 100」.
TEST(Records, TheConflictTextNamesEachFieldAndCountsThoseItCannotShow)
{
    TZubFileDump image(nullptr);
    TTempDir dir;
    image.FileName = dir / "User1.qf";
    WriteBytes(image.FileName, savefixture::MakeSave());
    ASSERT_TRUE(image.Load());
    TSaveRecords records(image, BothTables);
    std::vector<TFieldChange> plan;
    for (int32_t r = 0; r < 22; ++r)
        plan.push_back({{&GeneralTable, r, Column(GeneralTable, "Loyalty")}, 50, 100, 80});
    plan.push_back({{&GeneralTable, 30, SwitchColumn()}, 0, 0xFFFF, 0x0300});
    plan.push_back({{&CountryTable, 3, Column(CountryTable, "Money")}, 1, 2, 1}); // no conflict

    const AnsiString text = SaveConflictText(records, plan);
    const std::string name5 = savefixture::Names(GeneralTable)[5].Text;
    EXPECT_EQ(text.rfind("次の値はほかのプログラムも変更しました。\n", 0), 0u);
    EXPECT_NE(text.find("\n将軍 5 " + name5 + " の忠誠: ファイル 80、こちら 100\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n将軍 19 "), std::string::npos);
    EXPECT_EQ(text.find("将軍 20 "), std::string::npos) << "a 21st line";
    EXPECT_NE(
        text.find("\nほか 3 件\nはい: こちらの値を書き込みます。いいえ: ファイルの値を残します。"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("国 3"), std::string::npos)
        << "a change the game did not meet is no conflict";

    const std::vector<AnsiString> few =
        SaveConflictLines(records, {{{&GeneralTable, 30, SwitchColumn()}, 0, 0xFFFF, 0x0300}});
    ASSERT_EQ(few.size(), 1u);
    EXPECT_EQ(few[0], "将軍 30 " + savefixture::Names(GeneralTable)[30].Text +
                          " の内政熟練度: ファイル 0 3、こちら 255 255");
}

// An earlier state against the file now, as a history's listing counts and the grid's 履歴 shows
// them: every field whose value differs, in table, record, column order, and nothing for the
// bytes around the fields (names, the bytes between and after a record's fields, the rest of
// the file), which a compare of stretches of bytes must not take for values nor skip a value by.
struct TDifferenceCase {
    const char* Name;
    std::vector<TPut> Then;          // values of the earlier state that differ from now
    std::vector<int32_t> OtherBytes; // positions of other bytes that differ
};

TEST(Records, ValueDifferencesAreTheFieldsThatDifferAndNothingAroundThem)
{
    const auto country = [](int32_t record, int32_t offset) {
        return CountryTable.RecordBase(record) + offset;
    };
    const auto general = [](int32_t record, int32_t offset) {
        return GeneralTable.RecordBase(record) + offset;
    };
    const std::vector<uint8_t> save = savefixture::MakeSave();
    const int32_t money3 =
        savefixture::FieldValue(CountryTable, 3, *CountryTable.FindField("Money"));
    const TDifferenceCase cases[] = {
        {"the same bytes", {}, {}},
        {"names only", {}, {country(0, 0), country(41, 7), general(0, 0), general(201, 15)}},
        {"bytes before, between and after a record's fields",
         {},
         {country(10, 21), country(3, 64), country(3, 99), country(10, 110), general(7, 35),
          general(7, 45), general(7, 46), general(201, 49)}},
        {"bytes outside the tables",
         {},
         {0, general(0, 0) - 1, general(202, 0), country(0, 0) - 1, TablesEnd(),
          savefixture::SaveSize - 1}},
        {"the first and the last value byte of each table",
         {{&CountryTable, 0, Column(CountryTable, "Scale"), 77},
          {&CountryTable, 41, Column(CountryTable, "Crafts"), 250},
          {&GeneralTable, 0, Column(GeneralTable, "Politics"), 201},
          {&GeneralTable, 201, SwitchColumn(),
           0x0700 | save[static_cast<size_t>(general(201, 47))]}},
         {}},
        {"a word's high byte alone",
         {{&CountryTable, 3, Column(CountryTable, "Money"), money3 ^ 0x100}},
         {}},
        {"several fields of a record whose name differs too, in column order",
         {{&CountryTable, 12, Column(CountryTable, "Wounded"), 5},
          {&CountryTable, 12, Column(CountryTable, "Soldiers"), 6},
          {&CountryTable, 12, Column(CountryTable, "Iron"), 7},
          {&GeneralTable, 9, Column(GeneralTable, "Loyalty"), 1},
          {&GeneralTable, 9, SwitchColumn(), 0x0102},
          {&GeneralTable, 10, Column(GeneralTable, "Navy"), 2}},
         {country(12, 1), general(9, 3)}},
    };
    TTempDir dir;
    TZubFileDump now(nullptr), then(nullptr);
    now.FileName = dir / "now.qf";
    then.FileName = dir / "then.qf";
    WriteBytes(now.FileName, save);
    ASSERT_TRUE(now.Load());
    for (const TDifferenceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = save;
        for (const TPut& p : c.Then)
            Put(bytes, p);
        for (int32_t at : c.OtherBytes)
            bytes[static_cast<size_t>(at)] ^= 0x5A;
        WriteBytes(then.FileName, bytes);
        ASSERT_TRUE(then.Load());
        const std::vector<TValueDifference> differences = ValueDifferences(then, now, BothTables);
        ASSERT_EQ(differences.size(), c.Then.size());
        for (size_t i = 0; i < c.Then.size(); ++i) {
            const TPut& p = c.Then[i];
            const TFieldRef field{p.Table, p.Record, p.Column};
            EXPECT_TRUE(differences[i].Field == field) << i;
            EXPECT_EQ(differences[i].Then, p.Value) << i;
            std::vector<uint8_t> putNow = save;
            Put(putNow, {p.Table, p.Record, p.Column, differences[i].Now});
            EXPECT_EQ(putNow, save) << i << ": the value now as the file holds it";
            EXPECT_NE(differences[i].Now, p.Value) << i;
        }
    }
}

} // namespace
