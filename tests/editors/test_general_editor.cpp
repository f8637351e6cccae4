// What only the general editor does: the unbound "年齢" box, the troop-grade hint, the undo
// of four boxes only, and the "Ｍａｘにする" switch that sets a general's two proficiency
// bytes to 255 at a write.
#include "editorharness.h"

#include "editors/Unit3.h"

#include <filesystem>

namespace {

// Bench comes first because members are initialised in declaration order, and both Form and Table
// are taken from it. Form is a cached pointer to the bench's window, so a test that calls
// Bench.Reopen() must fetch it again before using it.
class GeneralEditorTest : public ::testing::Test {
protected:
    EditorBench Bench{GeneralEditor};
    TForm3* Form = static_cast<TForm3*>(Bench.Form);
    const TTableDef& Table = Bench.Table;

    // Takes the save by value and returns the changed copy, so the caller's bytes stay as they
    // were. Calls can be chained to build up the expected file after several writes; an offset
    // past the end throws through at().
    std::vector<uint8_t> WithProficiency(std::vector<uint8_t> save, int32_t record) const
    {
        for (int32_t offset : {47, 48})
            save.at(static_cast<size_t>(Table.RecordBase(record) + offset)) = 255;
        return save;
    }
};

TEST_F(GeneralEditorTest, TheAgeBoxIsBoundToNothingAndTheTroopGradesCarryTheirHint)
{
    EXPECT_FALSE(Form->Panel2->Visible);
    EXPECT_FALSE(Form->CheckBox1->Checked);
    Bench.Read();
    EXPECT_TRUE(Form->Panel2->Visible);
    Bench.Pick(8);
    EXPECT_FALSE(Form->Edit1->Enabled);
    EXPECT_EQ(Form->Edit1->Text, "0");
    // The box is disabled, so a click on it must not give it the focus either.
    UserClick(Form->Edit1);
    EXPECT_NE(FocusedControl(), Form->Edit1);
    for (const char* field : {"Infantry", "Archers", "Cavalry", "Navy"}) {
        EXPECT_EQ(Bench.Box(field)->Hint, "Ｓなら５～～～Ｅなら０を入力") << field;
        EXPECT_TRUE(Bench.Box(field)->ShowHint) << field;
    }
    EXPECT_FALSE(Bench.Box("Loyalty")->ShowHint);
}

TEST_F(GeneralEditorTest, ClearTakesBackOnlyLoyaltyMeritPoliticsAndBattle)
{
    Bench.Read();
    Bench.Pick(0);
    ASSERT_EQ(Form->Edit2->Text, "3") << "the fixture's loyalty of general 0";
    const std::vector<std::string> shown = Bench.RecordTexts(0);
    UserClick(Form->Button2);
    EXPECT_EQ(Bench.Texts(), shown) << "nothing to take back right after a general is shown";

    // Two boxes that the button takes back, then two that it must leave alone.
    Bench.Enter(Form->Edit2, "5");
    Bench.Enter(Form->Edit5, "6");
    Bench.Enter(Bench.Box("Intelligence"), "7");
    Bench.Enter(Bench.Box("Navy"), "1");
    UserClick(Form->Button2);
    EXPECT_EQ(Form->Edit2->Text, "3");
    EXPECT_EQ(Form->Edit5->Text, shown[3]);
    EXPECT_EQ(Bench.Box("Intelligence")->Text, "7");
    EXPECT_EQ(Bench.Box("Navy")->Text, "1");
    // A second click exchanges the values again: the typed 5 and 6 return. The button therefore
    // swaps shown and remembered texts rather than only restoring the old ones.
    UserClick(Form->Button2);
    EXPECT_EQ(Form->Edit2->Text, "5");
    EXPECT_EQ(Form->Edit5->Text, "6");
    // Typing and undoing stay in the boxes; without a write the loaded image keeps its bytes.
    EXPECT_EQ(Bench.ImageBytes(), Bench.Original);
    EXPECT_TRUE(Bench.Dialogs.Boxes.empty());
}

TEST_F(GeneralEditorTest, TheSwitchSetsBothProficiencyBytesOfTheGeneralShownAtEachWrite)
{
    Bench.Read();
    UserClick(Form->CheckBox1);
    ASSERT_TRUE(Form->CheckBox1->Checked);

    // No general shown: the switch has no record to go into.
    Bench.Write();
    EXPECT_EQ(Bench.FileBytes(), Bench.Original);
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);

    Bench.Pick(5);
    Bench.Write();
    std::vector<uint8_t> expected = WithProficiency(Bench.Original, 5);
    // Record 5 starts at byte 4593, so offsets 47 and 48 land on 4640 and 4641. The literal
    // numbers check the helper's own arithmetic.
    EXPECT_EQ(expected.at(4640), 255);
    EXPECT_EQ(expected.at(4641), 255);
    EXPECT_EQ(Bench.FileBytes(), expected) << "bytes 4640 and 4641 and no others";
    // The write before this one changed nothing, so the state backed up here is still the
    // original.
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
    EXPECT_TRUE(Form->CheckBox1->Checked);

    Bench.Pick(9);
    EXPECT_TRUE(Form->CheckBox1->Checked);
    Bench.Write();
    // Built on the previous expectation: the bytes of general 5 must stay 255 after the selection
    // has moved to general 9.
    expected = WithProficiency(expected, 9);
    EXPECT_EQ(Bench.FileBytes(), expected);
    // One message for each write so far: with no general shown, for general 5 and for general 9.
    EXPECT_EQ(Bench.Dialogs.Texts(), std::vector<std::string>(3, "データを書き換えました。"));

    // A store stopped by a box that holds no integer sets no switch byte either.
    Bench.Pick(11);
    Bench.Enter(Bench.Box("Navy"), "x");
    Bench.Write();
    EXPECT_EQ(Bench.ImageBytes(), expected);
    EXPECT_EQ(Bench.FileBytes(), expected);
}

// The switch is unwritten while it would still change the shown general's bytes: a close and
// a read over it ask (the read's いいえ keeps the general and the switch).
TEST_F(GeneralEditorTest, ClosingAndReadingAskWhileTheSwitchWouldStillChangeTheShownGeneral)
{
    // A question is due only when a general is shown, its bytes are not both 255 yet and no write
    // has stored them; each of the other rows breaks one of these conditions.
    const struct {
        const char* What;
        int32_t Record;  // shown, or -1 for none
        bool AlreadyMax; // both bytes of the record already 255 in the file
        bool Written;
        bool Asks;
    } cases[] = {
        {"no general shown", -1, false, false, false},
        {"a general shown", 5, false, false, true},
        {"a general whose bytes are already 255", 5, true, false, false},
        {"a general shown and written", 5, false, true, false},
    };
    for (const auto& c : cases) {
        for (const bool byRead : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (byRead ? ", a read" : ", a close"));
            // Each round starts from a fresh save, since the written case changes the file for the
            // rounds after it.
            Bench.SetSave(c.AlreadyMax ? WithProficiency(savefixture::MakeSave(), 5)
                                       : savefixture::MakeSave());
            Bench.Reopen();
            Form = static_cast<TForm3*>(Bench.Form);
            Bench.Read();
            if (c.Record >= 0)
                Bench.Pick(c.Record);
            EXPECT_FALSE(Form->Pending()) << "nothing before the switch";
            UserClick(Form->CheckBox1);
            ASSERT_TRUE(Form->CheckBox1->Checked);
            if (c.Written)
                Bench.Write();
            // Drops the message of the write, so that the counts below see only what the close or
            // the read asks.
            Bench.Dialogs.Boxes.clear();
            if (!byRead) {
                Bench.Dialogs.Answers = {IDYES};
                EXPECT_TRUE(Bench.Close());
                EXPECT_EQ(Bench.Dialogs.Boxes.size(), c.Asks ? 1u : 0u);
                continue;
            }
            Bench.Dialogs.Answers = {IDNO};
            Bench.Read();
            Bench.Dialogs.Files.clear();
            if (c.Asks) {
                EXPECT_EQ(
                    Bench.Dialogs.Texts(),
                    std::vector<AnsiString>{
                        "書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？"});
                EXPECT_EQ(Form->LastIndex, c.Record) << "いいえ keeps the general shown";
            } else {
                EXPECT_TRUE(Bench.Dialogs.Boxes.empty());
                // A read that goes through leaves no general shown, while the switch stays checked
                // in both outcomes.
                EXPECT_EQ(Form->LastIndex, -1) << "read without a question";
            }
            EXPECT_TRUE(Form->CheckBox1->Checked);
        }
    }
}

} // namespace
