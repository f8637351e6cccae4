// The road of one edit, the same in both editors: read a save, pick records, type, leave the
// boxes, write; and the failures on that road. Each test runs in the country editor and in
// the general editor.
#include "editorharness.h"

#include "savefile/zubfileio.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using savefixture::Names;

// The first character of a UTF-8 text.
AnsiString FirstCharacter(const AnsiString& text)
{
    size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        ++n;
    return text.substr(0, n);
}

class Editors : public EditorTest {};

const char* const LoadQuestion =
    "書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？";

// Every box blank and disabled: the boxes belong to no record.
bool BlankAndOff(const EditorBench& bench)
{
    for (const TFieldDef& field : bench.Table.Fields)
        if (bench.Form->Box(field)->Text() != "" || bench.Form->Box(field)->Enabled)
            return false;
    return true;
}

INSTANTIATE_TEST_SUITE_P(Both, Editors, ::testing::Values(&CountryEditor, &GeneralEditor),
                         KindName);

TEST_P(Editors, EveryBoxHasTheLabelOfItsRowBesideItAndTabFollowsTheRows)
{
    Bench.Read();
    Bench.Pick(0);
    for (size_t i = 0; i < Table.Fields.size(); ++i) {
        const TFieldDef& field = Table.Fields[i];
        TEdit* box = Form->Box(field);
        std::vector<TLabel*> labels;
        for (int c = 0; c < Form->ComponentCount(); ++c)
            if (auto* l = dynamic_cast<TLabel*>(Form->Components(c)); l && l->FocusControl == box)
                labels.push_back(l);
        ASSERT_EQ(labels.size(), 1u) << field.Box;
        const TLabel* label = labels[0];
        EXPECT_EQ(label->Caption, field.Label) << field.Box;
        EXPECT_EQ(label->Parent, box->Parent) << field.Box;
        EXPECT_LT(label->Left + label->Width, box->Left) << field.Box;
        EXPECT_EQ(label->Top, box->Top + 8) << field.Box;

        if (i + 1 < Table.Fields.size()) {
            box->SetFocus();
            ProcessEvents();
            UserKey(tkTab);
            EXPECT_EQ(FocusedControl(), Form->Box(Table.Fields[i + 1])) << "Tab from " << field.Box;
        }
    }
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_P(Editors, AReadListsEveryNameInRecordOrderWithNoneSelected)
{
    EXPECT_FALSE(Form->Button2->Enabled);
    EXPECT_FALSE(Form->Button3->Enabled);
    EXPECT_FALSE(Form->ComboBox1->Enabled);
    EXPECT_FALSE(Form->Panel1->Visible);
    EXPECT_FALSE(Form->TabControl1->Visible);

    Bench.Read();
    ASSERT_EQ(Dialogs.OpenRuns.size(), 1u);
    EXPECT_EQ(Dialogs.OpenRuns[0].Filter, "セーブデータ（User*.qf）|user*.qf");
    EXPECT_EQ(Dialogs.OpenRuns[0].FileNameBefore, "");
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_EQ(Form->StatusBar1->Panels[0]->Text, Bench.SavePath);
    EXPECT_TRUE(Form->Button2->Enabled);
    EXPECT_TRUE(Form->Button3->Enabled);
    EXPECT_TRUE(Form->ComboBox1->Enabled);
    EXPECT_TRUE(Form->Panel1->Visible);
    EXPECT_TRUE(Form->TabControl1->Visible);

    const auto& names = Names(Table);
    ASSERT_EQ(Form->ComboBox1->Items->Count, Table.Count);
    for (int32_t i = 0; i < Table.Count; ++i)
        EXPECT_EQ(Form->ComboBox1->Items->Strings[i], names[static_cast<size_t>(i)].Text)
            << "entry " << i;
    EXPECT_EQ(Form->ComboBox1->ItemIndex, -1);
    EXPECT_EQ(Form->ComboBox1->Text, "");
    EXPECT_EQ(Form->LastIndex, -1);
    EXPECT_TRUE(BlankAndOff(Bench));
}

// The open dialog's sidebar gets the folders of the saves in the Wine prefixes (the finder's),
// not any other folder of the prefix.
TEST_P(Editors, TheOpenDialogsSidebarHoldsTheFoldersOfTheSavesInTheWinePrefix)
{
    const testfiles::TTempDir prefix;
    const std::string game = prefix / "drive_c/users/player/Documents/Game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(prefix / "drive_c/windows");
    std::ofstream(game + "/User3.qf") << "save";
    setenv("WINEPREFIX", prefix.Path().c_str(), 1);
    Bench.Read();
    unsetenv("WINEPREFIX");
    ASSERT_EQ(Dialogs.OpenRuns.size(), 1u);
    EXPECT_EQ(Dialogs.OpenRuns[0].SidebarFolders, std::vector<AnsiString>{game});
}

// The boxes belong to a record or show nothing: blank and off after every read, until a pick,
// so that no value of the record or the save shown before stays in them.
TEST_P(Editors, AfterAReadTheBoxesShowNothingUntilARecordIsPicked)
{
    std::vector<uint8_t> other = savefixture::MakeSave();
    for (const TFieldDef& field : Table.Fields)
        SetFieldIn(other, Table, 7, field, FieldIn(other, Table, 7, field) == 1 ? 2 : 1);
    const std::string otherPath = Bench.Dir / "User2.qf";
    testfiles::WriteBytes(otherPath, other);

    Bench.Read();
    Bench.Pick(7);
    ASSERT_EQ(Bench.Texts(), Bench.RecordTexts(7));
    Bench.Read(otherPath);
    EXPECT_EQ(Form->ComboBox1->ItemIndex, -1);
    EXPECT_EQ(Form->LastIndex, -1);
    EXPECT_TRUE(BlankAndOff(Bench)) << "nothing of the first save";
    UserClick(Form->Box(Table.Fields.front()));
    EXPECT_NE(FocusedControl(), Form->Box(Table.Fields.front()));

    Bench.Pick(7);
    std::vector<std::string> texts;
    for (const TFieldDef& field : Table.Fields) {
        texts.push_back(std::to_string(FieldIn(other, Table, 7, field)));
        EXPECT_TRUE(Form->Box(field)->Enabled) << field.Box;
    }
    EXPECT_EQ(Bench.Texts(), texts);
    Bench.Write();
    EXPECT_EQ(testfiles::ReadBytes(otherPath), other);
    EXPECT_EQ(Bench.FileBytes(), Bench.Original);
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"データを書き換えました。"});
}

TEST_P(Editors, APickStoresTheEditedBoxesOfTheShownRecordAndShowsThePickedOne)
{
    Bench.Read();
    Bench.Pick(3);
    EXPECT_EQ(Form->LastIndex, 3);
    EXPECT_EQ(Bench.Texts(), Bench.RecordTexts(3));

    // Spoil record 3 in the image behind the boxes: a box not edited is not stored, so the
    // next pick leaves its field as the image holds it, and an edited one goes in.
    const TFieldDef& first = Table.Fields.front();
    const TFieldDef& last = Table.Fields.back();
    TZubFileDump& image = *Form->ZubFileDump1;
    image.Offset = Table.RecordBase(3);
    WriteField(image, first, FieldIn(Bench.Original, Table, 3, first) + 1);
    WriteField(image, last, FieldIn(Bench.Original, Table, 3, last) + 1);
    const std::vector<uint8_t> spoiled = Bench.ImageBytes();
    UserClick(Form->Box(first));
    UserKey(tkTab);
    Bench.Pick(7);
    EXPECT_EQ(Form->LastIndex, 7);
    EXPECT_EQ(Bench.Texts(), Bench.RecordTexts(7));
    EXPECT_EQ(Bench.ImageBytes(), spoiled);

    const int32_t value = FieldIn(Bench.Original, Table, 7, last) == 1 ? 2 : 1;
    Bench.Enter(Form->Box(last), std::to_string(value));
    Bench.Pick(3);
    std::vector<uint8_t> expected = spoiled;
    SetFieldIn(expected, Table, 7, last, value);
    EXPECT_EQ(Bench.ImageBytes(), expected);
    EXPECT_EQ(Bench.Texts()[0], std::to_string(FieldIn(spoiled, Table, 3, first)));
    EXPECT_EQ(Bench.FileBytes(), Bench.Original) << "nothing reaches the file before a write";
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// The list's text field, typed into as a person searching would: text that begins no name is
// put back on Return and the boxes stay with the record the list names, so what is entered
// afterwards lands there.
TEST_P(Editors, TextTypedIntoTheListThatBeginsNoNameIsPutBackAndTheBoxesStayWithTheRecord)
{
    const auto& names = Names(Table);
    const TFieldDef& before = Table.Fields.front();
    const TFieldDef& after = Table.Fields.back();
    Bench.Read();
    Bench.Pick(0);
    Bench.Enter(Form->Box(before), "1");
    UserClick(Form->ComboBox1);
    UserType("南");
    EXPECT_EQ(Form->ComboBox1->ItemIndex, 0);
    UserKey(tkReturn);
    EXPECT_EQ(Form->ComboBox1->Text, names[0].Text);
    EXPECT_EQ(Form->LastIndex, 0);
    EXPECT_EQ(Form->Box(before)->Text, "1") << "the boxes keep their text";
    Bench.Enter(Form->Box(after), "2");
    Bench.Write();
    std::vector<uint8_t> expected = Bench.Original;
    SetFieldIn(expected, Table, 0, before, 1);
    SetFieldIn(expected, Table, 0, after, 2);
    EXPECT_EQ(Bench.FileBytes(), expected);
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"データを書き換えました。"});
}

// A name's beginning typed into the list, by keys or through an input method, completes it and
// picks it as the drop-down does: the boxes go into the record shown before, then the new
// record is shown; and what is entered then goes into the record the list names.
TEST_P(Editors, TypingTheBeginningOfAnotherNamePicksItAsTheDropDownDoes)
{
    const auto& names = Names(Table);
    const int32_t target = 7;
    const AnsiString first = FirstCharacter(names[target].Text);
    for (int32_t i = 0; i < target; ++i)
        ASSERT_NE(FirstCharacter(names[static_cast<size_t>(i)].Text), first)
            << "the first name so begun";
    const std::function<void()> ways[] = {
        [&] { UserType(first); },
        [&] {
            UserCompose(first);
            UserCommit(first);
        },
    };
    const TFieldDef& field = Table.Fields.front();
    for (const auto& type : ways) {
        Bench.SetSave(savefixture::MakeSave());
        Bench.Read();
        Bench.Pick(0);
        Bench.Enter(Form->Box(field), "1");
        UserClick(Form->ComboBox1);
        UserKey(tkSelectAll);
        type();
        EXPECT_EQ(Form->ComboBox1->ItemIndex, target);
        EXPECT_EQ(Form->ComboBox1->Text, names[target].Text);
        EXPECT_EQ(SelectedText(Form->ComboBox1), names[target].Text.substr(first.size()));
        EXPECT_EQ(Form->LastIndex, target);
        EXPECT_EQ(Bench.Texts(), Bench.RecordTexts(target));
        std::vector<uint8_t> expected = Bench.Original;
        SetFieldIn(expected, Table, 0, field, 1);
        EXPECT_EQ(Bench.ImageBytes(), expected) << "record 0 stored first";

        UserKey(tkReturn);
        Bench.Enter(Form->Box(field), "2");
        Bench.Write();
        SetFieldIn(expected, Table, target, field, 2);
        EXPECT_EQ(Bench.FileBytes(), expected);
    }
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>(2, "データを書き換えました。"));
}

// Typing that picks nothing keeps the boxes as they are, their undo included: the empty text,
// and a beginning of the name already shown. Right after a read, text that begins no name
// leaves the list and the boxes without a record, as the read left them.
TEST_P(Editors, TypingThatPicksNothingKeepsTheBoxesAndTheirUndo)
{
    const auto& names = Names(Table);
    const TFieldDef& field = Table.Fields.front();
    const std::string shown = Bench.RecordTexts(0).front();
    Bench.Read();
    UserClick(Form->ComboBox1);
    UserType("x");
    UserKey(tkTab);
    EXPECT_EQ(Form->ComboBox1->ItemIndex, -1);
    EXPECT_EQ(Form->LastIndex, -1);
    EXPECT_EQ(Form->ComboBox1->Text, "");

    Bench.Pick(0);
    const std::function<void()> typings[] = {
        [] {
            UserKey(tkSelectAll);
            UserKey(tkBackspace);
        },
        [&] {
            UserKey(tkSelectAll);
            UserType(FirstCharacter(names[0].Text));
        },
    };
    for (const auto& typing : typings) {
        Bench.Enter(Form->Box(field), "1");
        UserClick(Form->ComboBox1);
        typing();
        UserKey(tkTab);
        EXPECT_EQ(Form->ComboBox1->ItemIndex, 0);
        EXPECT_EQ(Form->ComboBox1->Text, names[0].Text);
        EXPECT_EQ(Form->LastIndex, 0);
        EXPECT_EQ(Form->Box(field)->Text, "1") << "not shown again";
        UserClick(Form->Button2);
        EXPECT_EQ(Form->Box(field)->Text, shown) << "クリアー still takes the edit back";
    }
    EXPECT_EQ(Bench.ImageBytes(), Bench.Original);
    EXPECT_TRUE(Dialogs.Boxes.empty());
}

// A completion whose store meets a box that holds no integer: the list goes back to the record
// still shown, as after a failed pick from the drop-down.
TEST_P(Editors, ACompletionWhoseStoreFailsPutsTheListBackToTheRecordShown)
{
    const auto& names = Names(Table);
    const TFieldDef& field = Table.Fields[1];
    Bench.Read();
    Bench.Pick(0);
    Bench.Enter(Form->Box(field), "abc");
    Dialogs.Boxes.clear();
    UserClick(Form->ComboBox1);
    UserKey(tkSelectAll);
    UserType(FirstCharacter(names[7].Text));
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"'abc' は整数ではありません."});
    EXPECT_EQ(Form->ComboBox1->ItemIndex, 0);
    EXPECT_EQ(Form->ComboBox1->Text, names[0].Text);
    EXPECT_EQ(Form->LastIndex, 0);
    EXPECT_EQ(Form->Box(field)->Text, "abc");
}

TEST_P(Editors, BlanksAroundAValueAreAcceptedStoredAndDroppedWhenTheRecordIsShownAgain)
{
    Bench.Read();
    Bench.Pick(4);
    const TFieldDef& first = Table.Fields.front();
    const TFieldDef& second = Table.Fields[1];
    Bench.Enter(Form->Box(first), " 7 ");
    Bench.Enter(Form->Box(second), "  07");
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_EQ(Form->Box(first)->Text, " 7 ") << "a value in range is left as typed";
    EXPECT_EQ(Form->Box(second)->Text, "  07");

    Bench.Pick(4);
    EXPECT_EQ(Form->Box(first)->Text, "7");
    EXPECT_EQ(Form->Box(second)->Text, "7");
    Bench.Write();
    std::vector<uint8_t> expected = Bench.Original;
    SetFieldIn(expected, Table, 4, first, 7);
    SetFieldIn(expected, Table, 4, second, 7);
    EXPECT_EQ(Bench.FileBytes(), expected);
}

TEST_P(Editors, AWriteBacksUpTheFileAsItWasAndThenHoldsTheImage)
{
    Bench.Read();
    Bench.Pick(5);
    const TFieldDef& field = Table.Fields[2];
    Bench.Enter(Form->Box(field), "4");
    Bench.Write();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, mkShowMessage);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "データを書き換えました。");
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "test_editors");
    std::vector<uint8_t> expected = Bench.Original;
    SetFieldIn(expected, Table, 5, field, 4);
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
    EXPECT_EQ(Bench.FileBytes(), expected);
    EXPECT_EQ(Bench.ImageBytes(), expected);
    EXPECT_EQ(Form->LastIndex, 5);

    // Each write backs up the file as the write before left it.
    Bench.Enter(Form->Box(field), "3");
    Bench.Write();
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), expected);
    SetFieldIn(expected, Table, 5, field, 3);
    EXPECT_EQ(Bench.FileBytes(), expected);
    EXPECT_EQ(Bench.Texts()[2], "3") << "the window stays on the record";
}

// Where a store puts each box, in bytes of the record: the width of each field, and the boxes
// whose order differs from the file's (兵士 at 29 in Edit7, 負傷兵 at 31 in Edit6).
struct TStoreCase {
    const TEditorKind* Kind;
    const char* Box;
    const char* Text;
    int32_t Offset;
    std::vector<uint8_t> Bytes;
};

const TStoreCase StoreCases[] = {
    {&CountryEditor, "Edit1", "9", 22, {9}},
    {&CountryEditor, "Edit2", "800", 23, {0x20, 0x03}},
    {&CountryEditor, "Edit4", "300", 27, {0x2C, 0x01}},
    {&CountryEditor, "Edit7", "50000", 29, {0x50, 0xC3}},
    {&CountryEditor, "Edit6", "258", 31, {0x02, 0x01}},
    {&CountryEditor, "Edit18", "254", 33, {254}},
    {&CountryEditor, "Edit48", "255", 63, {255}},
    {&CountryEditor, "Edit8", "200", 100, {200}},
    {&CountryEditor, "Edit17", "1", 109, {1}},
    {&GeneralEditor, "Edit2", "99", 39, {99}},
    {&GeneralEditor, "Edit3", "98", 40, {98}},
    {&GeneralEditor, "Edit4", "97", 36, {97}},
    {&GeneralEditor, "Edit6", "96", 38, {96}},
    {&GeneralEditor, "Edit7", "4", 41, {4}},
    {&GeneralEditor, "Edit10", "3", 44, {3}},
};

TEST_P(Editors, AStoreWritesEachBoxAtItsOffsetInItsWidth)
{
    Bench.Read();
    Bench.Pick(12);
    std::vector<uint8_t> expected = Bench.Original;
    const size_t base = static_cast<size_t>(Table.RecordBase(12));
    for (const TStoreCase& c : StoreCases) {
        if (c.Kind != GetParam())
            continue;
        Bench.Enter(static_cast<TEdit*>(Form->FindComponent(c.Box)), c.Text);
        std::copy(c.Bytes.begin(), c.Bytes.end(),
                  expected.begin() + static_cast<long>(base + c.Offset));
    }
    Bench.Write();
    EXPECT_EQ(Bench.FileBytes(), expected);
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"データを書き換えました。"});
}

// The exit checks at their bounds: each handler's boxes, first and last, in both editors.
struct TRangeCase {
    const TEditorKind* Kind;
    const char* Box;
    const char* Text;
    const char* Message; // nullptr: accepted and left as typed
};

const char* const Range9 = "値が無効です。有効値は（0～9）です。";
const char* const Range800 = "値が無効です。有効値は（0～800）です。";
const char* const Range50000 = "値が無効です。有効値は（0～50000）です。";
const char* const Range200 = "値が無効です。有効値は（0～200）です。";
const char* const Range255 = "値が無効です。有効値は（0～255）です。";
const char* const Range100 = "値が無効です。有効値は（0～100）です。";
const char* const Range5 = "値が無効です。有効値は（0～5）です。";

const TRangeCase RangeCases[] = {
    {&CountryEditor, "Edit1", "9", nullptr},        {&CountryEditor, "Edit1", "10", Range9},
    {&CountryEditor, "Edit1", "-1", Range9},        {&CountryEditor, "Edit2", "800", nullptr},
    {&CountryEditor, "Edit2", "801", Range800},     {&CountryEditor, "Edit2", "-1", Range800},
    {&CountryEditor, "Edit3", "50000", nullptr},    {&CountryEditor, "Edit3", "50001", Range50000},
    {&CountryEditor, "Edit4", "50001", Range50000}, {&CountryEditor, "Edit6", "50001", Range50000},
    {&CountryEditor, "Edit7", "50000", nullptr},    {&CountryEditor, "Edit7", "-1", Range50000},
    {&CountryEditor, "Edit8", "200", nullptr},      {&CountryEditor, "Edit8", "201", Range200},
    {&CountryEditor, "Edit17", "201", Range200},    {&CountryEditor, "Edit17", "-1", Range200},
    {&CountryEditor, "Edit18", "255", nullptr},     {&CountryEditor, "Edit18", "256", Range255},
    {&CountryEditor, "Edit48", "0", nullptr},       {&CountryEditor, "Edit48", "256", Range255},
    {&CountryEditor, "Edit48", "-1", Range255},     {&CountryEditor, "Edit33", "$FF", nullptr},
    {&GeneralEditor, "Edit2", "100", nullptr},      {&GeneralEditor, "Edit2", "101", Range100},
    {&GeneralEditor, "Edit6", "101", Range100},     {&GeneralEditor, "Edit3", "-1", Range100},
    {&GeneralEditor, "Edit7", "5", nullptr},        {&GeneralEditor, "Edit7", "6", Range5},
    {&GeneralEditor, "Edit10", "6", Range5},        {&GeneralEditor, "Edit10", "-1", Range5},
    {&GeneralEditor, "Edit8", "0x5", nullptr},
};

TEST_P(Editors, TheExitCheckOfEachBoxRefusesValuesOutsideItsRowsRange)
{
    Bench.Read();
    Bench.Pick(0);
    for (const TRangeCase& c : RangeCases) {
        if (c.Kind != GetParam())
            continue;
        SCOPED_TRACE(std::string(c.Box) + " " + c.Text);
        TEdit* box = static_cast<TEdit*>(Form->FindComponent(c.Box));
        ASSERT_NE(box, nullptr);
        Dialogs.Boxes.clear();
        Bench.Enter(box, c.Text);
        if (!c.Message) {
            EXPECT_TRUE(Dialogs.Boxes.empty());
            EXPECT_EQ(box->Text, c.Text);
            continue;
        }
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(Dialogs.Boxes[0].Kind, mkMessageBox);
        EXPECT_EQ(Dialogs.Boxes[0].Text, c.Message);
        EXPECT_EQ(Dialogs.Boxes[0].Caption, "入力確認");
        EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(box->Text, "0");
    }
}

// A click on "ファイル書き込み" straight from a box with a value out of range: the check comes
// first, and the click does not write the refused value (nor anything else).
TEST_P(Editors, AWriteClickedFromABoxWithAValueOutOfRangeWritesNothing)
{
    Bench.Read();
    Bench.Pick(6);
    const TFieldDef& field = Table.Fields.front();
    Bench.Type(Form->Box(field), std::to_string(field.Max + 1));
    Bench.Write();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "入力確認");
    EXPECT_EQ(Form->Box(field)->Text, "0");
    EXPECT_EQ(Bench.FileBytes(), Bench.Original);
    EXPECT_FALSE(Bench.BackUpExists());
}

// Values outside the entry ranges, stored in the file: shown as they are and written back
// unchanged, until the user passes through their box.
struct TPlanted {
    const TEditorKind* Kind;
    int32_t Record;
    const char* Field;
    int32_t Value;
    const char* Refused; // typed, a value outside the range
    const char* Message; // the range message when the box is left
};

const TPlanted Planted[] = {
    {&CountryEditor, 41, "Defence", 60000, "900", "値が無効です。有効値は（0～800）です。"},
    {&CountryEditor, 2, "Food", 65535, "50001", "値が無効です。有効値は（0～50000）です。"},
    {&GeneralEditor, 201, "Loyalty", 200, "150", "値が無効です。有効値は（0～100）です。"},
    {&GeneralEditor, 9, "Merit", 200, "101", "値が無効です。有効値は（0～100）です。"},
};

// The generator's save with this editor's planted values in it.
std::vector<uint8_t> PlantedSave(const TEditorKind& kind, const EditorBench& bench)
{
    std::vector<uint8_t> save = savefixture::MakeSave();
    for (const TPlanted& p : Planted)
        if (p.Kind == &kind)
            SetFieldIn(save, bench.Table, p.Record, bench.Field(p.Field), p.Value);
    return save;
}

TEST_P(Editors, AReadAndAWriteWithoutAChangeKeepEveryByte)
{
    const std::vector<uint8_t> save = PlantedSave(*GetParam(), Bench);
    Bench.SetSave(save);
    Bench.Read();
    Bench.Write();
    EXPECT_EQ(Bench.FileBytes(), save);
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), save);

    for (const TPlanted& p : Planted) {
        if (p.Kind != GetParam())
            continue;
        SCOPED_TRACE(p.Field);
        Bench.Pick(p.Record);
        EXPECT_EQ(Bench.Box(p.Field)->Text, std::to_string(p.Value));
        Bench.Write();
        EXPECT_EQ(Bench.FileBytes(), save);
    }
    std::vector<std::string> texts;
    for (const TMessageRequest& box : Dialogs.Boxes)
        texts.push_back(box.Text);
    EXPECT_EQ(texts, std::vector<std::string>(texts.size(), "データを書き換えました。"));
}

// What the player does with a box that holds a value from the file outside its range: only
// what he types is checked and stored. Passing through, taking an edit back with クリアー or
// typing the value back keeps the field's bytes; a pick or a write stores nothing of it.
TEST_P(Editors, AValueOutsideItsRangeFromTheFileIsKeptUnlessThePlayerTypesOverIt)
{
    struct TLook {
        const char* What;
        std::function<void(TEdit* box, const TPlanted& p)> Act;
        bool Refused; // the range message, and 0 in the box and the file
    };
    const TLook looks[] = {
        {"passed through by Tab",
         [](TEdit* box, const TPlanted&) {
             UserClick(box);
             UserKey(tkTab);
         },
         false},
        {"typed into, taken back by クリアー, passed through",
         [&](TEdit* box, const TPlanted&) {
             Bench.Type(box, "5");
             UserClick(Form->Button2);
             UserClick(box);
             UserKey(tkTab);
         },
         false},
        {"typed into, then the value typed back",
         [&](TEdit* box, const TPlanted& p) {
             Bench.Enter(box, "5");
             Bench.Enter(box, std::to_string(p.Value));
         },
         false},
        {"passed through, then another record picked",
         [&](TEdit* box, const TPlanted& p) {
             UserClick(box);
             UserKey(tkTab);
             Bench.Pick(p.Record == 0 ? 1 : 0);
             Bench.Pick(p.Record);
         },
         false},
        {"written as 5, then the file's value typed again",
         [&](TEdit* box, const TPlanted& p) {
             Bench.Enter(box, "5");
             Bench.Write();
             Dialogs.Boxes.clear();
             Bench.Enter(box, std::to_string(p.Value));
         },
         true},
        {"a value out of range typed",
         [&](TEdit* box, const TPlanted& p) { Bench.Enter(box, p.Refused); }, true},
    };
    const std::vector<uint8_t> planted = PlantedSave(*GetParam(), Bench);
    for (const TPlanted& p : Planted) {
        if (p.Kind != GetParam())
            continue;
        for (const TLook& look : looks) {
            SCOPED_TRACE(std::string(p.Field) + ", " + look.What);
            Bench.SetSave(planted);
            Bench.Reopen();
            Form = Bench.Form;
            Bench.Read();
            Bench.Pick(p.Record);
            TEdit* box = Bench.Box(p.Field);
            ASSERT_EQ(box->Text, std::to_string(p.Value));
            look.Act(box, p);
            std::vector<uint8_t> expected = planted;
            if (look.Refused) {
                EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{p.Message});
                EXPECT_EQ(Dialogs.Boxes[0].Caption, "入力確認");
                EXPECT_EQ(box->Text, "0");
                SetFieldIn(expected, Table, p.Record, Bench.Field(p.Field), 0);
            } else {
                EXPECT_TRUE(Dialogs.Boxes.empty());
                EXPECT_EQ(box->Text, std::to_string(p.Value));
            }
            Dialogs.Boxes.clear();
            Bench.Write();
            EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"データを書き換えました。"});
            EXPECT_EQ(Bench.FileBytes(), expected);
            Dialogs.Boxes.clear();
        }
    }
}

// A value too long for its box is shown from its first digit, and whole in the box's tip
// (above the box's own hint); a value that fits has no tip of its own. Also after the focus
// has passed through the box, and for what the player types.
TEST_P(Editors, ABoxShowsItsValueFromTheFirstDigitAndWholeInItsTip)
{
    Bench.SetSave(PlantedSave(*GetParam(), Bench));
    Bench.Read();
    const bool country = GetParam() == &CountryEditor;
    const TPlanted& planted = country ? Planted[0] : Planted[3];
    Bench.Pick(planted.Record);
    for (const TFieldDef& field : Table.Fields) {
        TEdit* box = Form->Box(field);
        SCOPED_TRACE(field.Box);
        EXPECT_TRUE(ShowsFromFirstCharacter(box));
        const std::string hint = box->ShowHint ? std::string(box->Hint) : std::string();
        // The general's boxes hold any byte whole; 60000 is wider than the country's 防御.
        if (country && field.Field == std::string(planted.Field))
            EXPECT_EQ(ShownTip(box), std::to_string(planted.Value));
        else
            EXPECT_EQ(ShownTip(box), hint) << "a value that fits: the box's own hint or none";
    }
    // Entered and left by Tab: selected whole while in the box, and from the first digit.
    TEdit* box = Bench.Box(planted.Field);
    const size_t at = static_cast<size_t>(&Bench.Field(planted.Field) - &Table.Fields.front());
    ASSERT_GT(at, 0u);
    UserClick(Form->Box(Table.Fields[at - 1]));
    UserKey(tkTab);
    ASSERT_EQ(FocusedControl(), box);
    EXPECT_EQ(SelectedText(box), std::to_string(planted.Value));
    EXPECT_TRUE(ShowsFromFirstCharacter(box)) << "in the box";
    UserKey(tkTab);
    EXPECT_TRUE(ShowsFromFirstCharacter(box)) << "after the focus passed through";

    // Typed: the tip follows the text; a troop grade keeps its hint below it. A long value in
    // range, left, is shown from its first digit too.
    const char* const typedInto = country ? "Scale" : "Infantry";
    TEdit* typed = Bench.Box(typedInto);
    Bench.Enter(typed, "000000000003");
    EXPECT_TRUE(Dialogs.Boxes.empty());
    EXPECT_TRUE(ShowsFromFirstCharacter(typed));
    const std::string hint = typed->ShowHint ? "\n" + std::string(typed->Hint) : std::string();
    EXPECT_EQ(ShownTip(typed), "000000000003" + hint);
}

// "abc" and the empty box: the conversion error when the box is left, again at the next pick,
// which stores the boxes before the bad one and leaves the list on the record still shown;
// and at a write, which then backs up nothing and saves nothing.
TEST_P(Editors, TextThatIsNoIntegerStopsTheStoreAndTheListStaysWithTheBoxes)
{
    const struct {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"abc", "'abc' は整数ではありません."},
        {"", "'' は整数ではありません."},
        {"５０", "'５０' は整数ではありません."},
    };
    const TFieldDef& before = Table.Fields[0];
    const TFieldDef& bad = Table.Fields[2];
    const TFieldDef& after = Table.Fields[3];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error);
        Bench.SetSave(savefixture::MakeSave());
        Bench.Read();
        Bench.Pick(3);
        Dialogs.Boxes.clear();
        Bench.Enter(Form->Box(before), "1");
        Bench.Enter(Form->Box(after), "2");
        Bench.Enter(Form->Box(bad), c.Text);
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(Dialogs.Boxes[0].Kind, mkException);
        EXPECT_EQ(Dialogs.Boxes[0].Text, c.Error);
        EXPECT_EQ(Dialogs.Boxes[0].Caption, "test_editors");
        EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_OK | MB_ICONSTOP);
        EXPECT_EQ(Form->Box(bad)->Text, c.Text);

        int listAtError = -2;
        Dialogs.OnBox = [&](const TMessageRequest&) { listAtError = Form->ComboBox1->ItemIndex; };
        Bench.Pick(7);
        Dialogs.OnBox = nullptr;
        ASSERT_EQ(Dialogs.Boxes.size(), 2u);
        EXPECT_EQ(Dialogs.Boxes[1].Text, c.Error);
        EXPECT_EQ(listAtError, 3) << "the list is back on the record shown before the error shows";
        EXPECT_EQ(Form->ComboBox1->ItemIndex, 3);
        EXPECT_EQ(Form->LastIndex, 3);
        EXPECT_EQ(Form->Box(before)->Text, "1");
        EXPECT_EQ(Form->Box(bad)->Text, c.Text);
        std::vector<uint8_t> partial = Bench.Original;
        SetFieldIn(partial, Table, 3, before, 1);
        EXPECT_EQ(Bench.ImageBytes(), partial) << "only the boxes before the bad one are stored";

        Bench.Write();
        ASSERT_EQ(Dialogs.Boxes.size(), 3u);
        EXPECT_EQ(Dialogs.Boxes[2].Text, c.Error);
        EXPECT_FALSE(Bench.BackUpExists());
        EXPECT_EQ(Bench.FileBytes(), Bench.Original);
        EXPECT_EQ(Form->LastIndex, 3);

        // Mended, the boxes go into the record they show, and only into it.
        Bench.Enter(Form->Box(bad), "3");
        Bench.Pick(7);
        EXPECT_EQ(Bench.Texts(), Bench.RecordTexts(7));
        Bench.Write();
        std::vector<uint8_t> expected = Bench.Original;
        SetFieldIn(expected, Table, 3, before, 1);
        SetFieldIn(expected, Table, 3, bad, 3);
        SetFieldIn(expected, Table, 3, after, 2);
        EXPECT_EQ(Bench.FileBytes(), expected);
        EXPECT_EQ(Dialogs.Boxes.size(), 4u);
        std::filesystem::remove(Bench.BackUpPath);
    }
}

// A failed read, a cancelled dialog included, shows why and leaves the window on the file it
// has: edits not yet written still go into that file, and no other file is touched.
TEST_P(Editors, AFailedReadLeavesTheWindowOnTheFileItHas)
{
    const std::string missing = Bench.Dir / "User2.qf";
    const std::string shortFile = Bench.Dir / "User3.qf";
    const std::string emptyFile = Bench.Dir / "User4.qf";
    std::vector<uint8_t> shortBytes = savefixture::MakeSave();
    shortBytes.resize(static_cast<size_t>(Table.RequiredSize - 1));
    testfiles::WriteBytes(shortFile, shortBytes);
    testfiles::WriteBytes(emptyFile, {});
    const bool country = GetParam() == &CountryEditor;
    const std::string need = country ? "国データには 505743" : "将軍データには 15428";
    const std::string shortSize = country ? "505742" : "15427";
    const struct {
        std::optional<std::string> Path;
        std::string Message;
    } cases[] = {
        {std::nullopt, "ﾌｧｲﾙ  は開けません"},
        {missing, "ﾌｧｲﾙ " + missing + " は開けません"},
        {shortFile, "ファイル " + shortFile + " は短すぎます。" + need +
                        " バイト以上が必要ですが、このファイルは " + shortSize + " バイトです。"},
        {emptyFile, "ファイル " + emptyFile + " は短すぎます。" + need +
                        " バイト以上が必要ですが、このファイルは 0 バイトです。"},
    };

    // Before any file is loaded, a failure keeps the window as it was made.
    Bench.Read(std::nullopt);
    ASSERT_EQ(Dialogs.Texts(), std::vector<std::string>{"ﾌｧｲﾙ  は開けません"});
    EXPECT_FALSE(Form->Panel1->Visible);
    EXPECT_FALSE(Form->TabControl1->Visible);
    EXPECT_FALSE(Form->Button3->Enabled);
    EXPECT_EQ(Form->StatusBar1->Panels[0]->Text, "");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        Bench.SetSave(savefixture::MakeSave());
        Bench.Read();
        Bench.Pick(3);
        const TFieldDef& field = Table.Fields.back();
        Bench.Type(Form->Box(field), "1");
        Dialogs.Boxes.clear();
        Dialogs.Answers = {IDYES};
        Bench.Read(c.Path);
        ASSERT_EQ(Dialogs.Boxes.size(), 2u);
        EXPECT_EQ(Dialogs.Boxes[0].Text, LoadQuestion);
        EXPECT_EQ(Dialogs.Boxes[1].Kind, mkShowMessage);
        EXPECT_EQ(Dialogs.Boxes[1].Text, c.Message);
        EXPECT_EQ(Form->StatusBar1->Panels[0]->Text, Bench.SavePath);
        EXPECT_EQ(Form->ZubFileDump1->FileName, Bench.SavePath);
        EXPECT_EQ(Form->OpenDialog1->FileName, Bench.SavePath);
        EXPECT_EQ(Form->ComboBox1->Items->Count, Table.Count);
        EXPECT_EQ(Form->ComboBox1->ItemIndex, 3);
        EXPECT_EQ(Form->LastIndex, 3);
        EXPECT_EQ(Form->Box(field)->Text, "1");

        Bench.Write();
        std::vector<uint8_t> expected = Bench.Original;
        SetFieldIn(expected, Table, 3, field, 1);
        EXPECT_EQ(Bench.FileBytes(), expected);
        EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
        EXPECT_EQ(Dialogs.Texts().back(), "データを書き換えました。");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(testfiles::ReadBytes(shortFile), shortBytes);
    EXPECT_EQ(testfiles::ReadBytes(emptyFile), std::vector<uint8_t>{});
}

TEST_P(Editors, AFileJustLongEnoughForTheTableIsEditedWithoutGrowing)
{
    std::vector<uint8_t> save = savefixture::MakeSave();
    save.resize(static_cast<size_t>(Table.RequiredSize));
    Bench.SetSave(save);
    Bench.Read();
    EXPECT_TRUE(Dialogs.Boxes.empty());
    ASSERT_EQ(Form->ComboBox1->Items->Count, Table.Count);
    const int32_t last = Table.Count - 1;
    Bench.Pick(last);
    EXPECT_EQ(Bench.Texts(), Bench.RecordTexts(last));
    Bench.Enter(Form->Box(Table.Fields.back()), "1");
    Bench.Write();
    SetFieldIn(save, Table, last, Table.Fields.back(), 1);
    EXPECT_EQ(Bench.FileBytes(), save);
}

const char* const CloseQuestion = "書き込んでいない変更があります。書き込まずに閉じますか？";

// What a close finds unwritten: a box of the shown record whose value is not its field's, a
// change already stored into the image, nothing once written. Each case in a new window.
TEST_P(Editors, ClosingAsksOnlyWhileSomethingIsUnwritten)
{
    const TFieldDef& field = Table.Fields.front();
    const std::string shown = std::to_string(FieldIn(Bench.Original, Table, 3, field));
    const std::string other = shown == "1" ? "2" : "1";
    const struct {
        const char* What;
        std::function<void()> Act;
        bool Asks;
    } cases[] = {
        {"nothing read", [] {}, false},
        {"read, no record shown", [&] { Bench.Read(); }, false},
        {"a record shown and passed through",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), shown);
         },
         false},
        {"the shown value with blanks and a zero",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), " 0" + shown + " ");
         },
         false},
        {"a changed box typed back",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), other);
             Bench.Enter(Form->Box(field), shown);
         },
         false},
        {"a changed box",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), other);
         },
         true},
        {"a box that holds no integer",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), "x");
         },
         true},
        {"a change stored by a pick",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), other);
             Bench.Pick(4);
         },
         true},
        {"a change written",
         [&] {
             Bench.Read();
             Bench.Pick(3);
             Bench.Enter(Form->Box(field), other);
             Bench.Write();
         },
         false},
        {"a change typed into boxes that show no record",
         [&] {
             Bench.Read();
             Bench.Enter(Form->Box(field), other);
         },
         false},
    };
    for (const auto& c : cases) {
        for (const bool byCloseBox : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (byCloseBox ? ", close box" : ", 戻る"));
            Bench.SetSave(savefixture::MakeSave());
            Bench.Reopen();
            Form = Bench.Form;
            c.Act();
            const std::vector<uint8_t> onDisk = Bench.FileBytes();
            Dialogs.Boxes.clear();
            if (!c.Asks) {
                EXPECT_TRUE(Bench.Close(byCloseBox));
                EXPECT_TRUE(Dialogs.Boxes.empty());
                continue;
            }
            EXPECT_FALSE(Bench.Close(byCloseBox)) << "answered いいえ";
            ASSERT_EQ(Dialogs.Boxes.size(), 1u);
            EXPECT_EQ(Dialogs.Boxes[0].Kind, mkMessageBox);
            EXPECT_EQ(Dialogs.Boxes[0].Text, CloseQuestion);
            EXPECT_EQ(Dialogs.Boxes[0].Caption, "確認");
            EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            Dialogs.Answers = {IDYES};
            EXPECT_TRUE(Bench.Close(byCloseBox)) << "answered はい";
            EXPECT_EQ(Bench.FileBytes(), onDisk) << "a close writes nothing";
        }
    }
}

// A read over what is not yet written asks first, by the close's own rule of what is unwritten.
// いいえ: no dialog, the window as it was (list, record, boxes, file name, edits still to be
// written); はい: the new file read, its list with no record picked and the boxes blank.
TEST_P(Editors, AReadOverUnwrittenEditsAsksFirstAndNoKeepsTheWindowAsItWas)
{
    const TFieldDef& field = Table.Fields.front();
    const std::string shown = std::to_string(FieldIn(Bench.Original, Table, 3, field));
    const std::string other = shown == "1" ? "2" : "1";
    const struct {
        const char* What;
        std::function<void()> Act;
        bool Asks;
    } cases[] = {
        {"a record shown and passed through",
         [&] {
             UserClick(Form->Box(field));
             UserKey(tkTab);
         },
         false},
        {"a changed box typed back",
         [&] {
             Bench.Enter(Form->Box(field), other);
             Bench.Enter(Form->Box(field), shown);
         },
         false},
        {"a change written",
         [&] {
             Bench.Enter(Form->Box(field), other);
             Bench.Write();
         },
         false},
        {"a changed box", [&] { Bench.Enter(Form->Box(field), other); }, true},
        {"a change stored by a pick",
         [&] {
             Bench.Enter(Form->Box(field), other);
             Bench.Pick(4);
         },
         true},
        {"a box that holds no integer", [&] { Bench.Enter(Form->Box(field), "x"); }, true},
    };
    const std::string otherPath = Bench.Dir / "User2.qf";
    testfiles::WriteBytes(otherPath, savefixture::MakeSave());
    for (const auto& c : cases) {
        for (const int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(c.What) + (answer == IDYES ? ", はい" : ", いいえ"));
            Bench.SetSave(savefixture::MakeSave());
            Bench.Reopen();
            Form = Bench.Form;
            Bench.Read();
            Bench.Pick(3);
            c.Act();
            const std::vector<std::string> texts = Bench.Texts();
            const int32_t shownIndex = Form->LastIndex;
            const std::vector<uint8_t> image = Bench.ImageBytes();
            Dialogs.Boxes.clear();
            Dialogs.OpenRuns.clear();
            Dialogs.Answers = {answer};
            Bench.Read(otherPath);
            if (c.Asks) {
                ASSERT_EQ(Dialogs.Boxes.size(), 1u);
                EXPECT_EQ(Dialogs.Boxes[0].Kind, mkMessageBox);
                EXPECT_EQ(Dialogs.Boxes[0].Text, LoadQuestion);
                EXPECT_EQ(Dialogs.Boxes[0].Caption, "確認");
                EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            } else {
                EXPECT_TRUE(Dialogs.Boxes.empty());
            }
            if (c.Asks && answer == IDNO) {
                EXPECT_TRUE(Dialogs.OpenRuns.empty()) << "no dialog";
                Dialogs.Files.clear();
                EXPECT_EQ(Form->ZubFileDump1->FileName, Bench.SavePath);
                EXPECT_EQ(Form->StatusBar1->Panels[0]->Text, Bench.SavePath);
                EXPECT_EQ(Form->LastIndex, shownIndex);
                EXPECT_EQ(Form->ComboBox1->ItemIndex, shownIndex);
                EXPECT_EQ(Bench.Texts(), texts);
                EXPECT_EQ(Bench.ImageBytes(), image);
                EXPECT_TRUE(Form->Pending()) << "the edits still wait to be written";
                continue;
            }
            EXPECT_EQ(Dialogs.OpenRuns.size(), 1u);
            EXPECT_EQ(Form->ZubFileDump1->FileName, otherPath);
            EXPECT_EQ(Form->LastIndex, -1);
            EXPECT_EQ(Form->ComboBox1->ItemIndex, -1);
            EXPECT_TRUE(BlankAndOff(Bench));
            EXPECT_FALSE(Form->Pending());
        }
    }
}

TEST_P(Editors, TheOpenDialogStartsWhereTheWindowLastLoadedAFileAlsoAfterItClosed)
{
    const std::filesystem::path other = std::filesystem::path(Bench.Dir.Path()) / "elsewhere";
    std::filesystem::create_directory(other);
    const std::string folder = std::filesystem::path(Bench.SavePath).parent_path().string();
    Bench.Read();                              // the first: the platform's default folder
    Bench.Read((other / "User9.qf").string()); // missing: not loaded, so not remembered
    Bench.Read(std::nullopt);
    ASSERT_EQ(Dialogs.OpenRuns.size(), 3u);
    EXPECT_EQ(Dialogs.OpenRuns[0].InitialDir, "");
    EXPECT_EQ(Dialogs.OpenRuns[1].InitialDir, folder);
    EXPECT_EQ(Dialogs.OpenRuns[2].InitialDir, folder);

    // Kept under the window's own key: the next window of this kind opens there too.
    Form->Close();
    delete Form;
    Form = Bench.Form = GetParam()->Make();
    Bench.Read(std::nullopt);
    EXPECT_EQ(Dialogs.OpenRuns.back().InitialDir, folder);
}

// The question comes before anything of the close: answered いいえ, the modal run goes on with
// the window as it was (no placement stored, the same record, boxes and focus); answered はい,
// the window closes as ever, writing nothing.
TEST_P(Editors, TheCloseQuestionKeepsTheWindowOnNoAndClosesWithoutWritingOnYes)
{
    delete Form;
    Form = Bench.Form = GetParam()->Make();
    const TFieldDef& field = Table.Fields.back();
    std::vector<std::string> texts;
    bool refusedChecked = false;
    WhenModalForm([&](TForm*) {
        Bench.Read();
        Bench.Pick(3);
        Bench.Type(Form->Box(field), "1");
        texts = Bench.Texts();
        Dialogs.Answers = {IDNO};
        UserClick(Form->Button6);
        WhenModalForm([&](TForm*) {
            ASSERT_EQ(Dialogs.Texts(), std::vector<std::string>{CloseQuestion});
            EXPECT_TRUE(Form->Visible);
            EXPECT_FALSE(Bench.PlacementStored());
            EXPECT_EQ(Form->LastIndex, 3);
            EXPECT_EQ(Form->ComboBox1->ItemIndex, 3);
            EXPECT_EQ(Bench.Texts(), texts);
            EXPECT_EQ(FocusedControl(), Form->Button6);
            refusedChecked = true;
            Dialogs.Answers = {IDYES};
            UserCloseBox(Form);
        });
    });
    EXPECT_EQ(Form->ShowModal(), mrCancel);
    EXPECT_TRUE(refusedChecked);
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>(2, CloseQuestion));
    EXPECT_FALSE(Form->Visible);
    EXPECT_TRUE(Bench.PlacementStored());
    EXPECT_EQ(Bench.FileBytes(), Bench.Original);
    EXPECT_FALSE(Bench.BackUpExists());
}

} // namespace
