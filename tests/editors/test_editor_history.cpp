// The version history of the editors' writes: every write keeps the file as it was, with the
// writes of qfsave on the same save in the same history; and a history that cannot be written
// is shown without stopping the write. Each test runs in both editors.
#include "editorharness.h"

#include "qfsave.h"
#include "savefile/history.h"

#include <sstream>

namespace {

using TNamedStates = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

class EditorHistory : public EditorTest {
protected:
    // The kept versions, newest first, each by the name of the known state it equals.
    std::vector<std::string> KeptStates(const TNamedStates& known) const
    {
        std::vector<THistoryVersion> versions;
        EXPECT_EQ(ListVersions(Bench.SavePath, versions).Message, "");
        std::vector<std::string> names;
        for (const THistoryVersion& v : versions) {
            const std::vector<uint8_t> bytes = testfiles::ReadBytes(v.Path);
            std::string name = "unknown";
            for (const auto& [n, state] : known)
                if (state == bytes)
                    name = n;
            names.push_back(name);
        }
        return names;
    }
    const TFieldDef& Field = Table.Fields[2];
};

INSTANTIATE_TEST_SUITE_P(Both, EditorHistory, ::testing::Values(&CountryEditor, &GeneralEditor),
                         KindName);

TEST_P(EditorHistory, EveryWriteKeepsTheFileAsItWasWithQfsavesWritesInTheSameHistory)
{
    Bench.Read();
    Bench.Pick(5);
    Bench.Enter(Form->Box(Field), "4");
    Bench.Write();
    const std::vector<uint8_t> afterEditor = Bench.FileBytes();
    EXPECT_EQ(KeptStates({{"original", Bench.Original}}), std::vector<std::string>{"original"});

    std::ostringstream out, err;
    const std::string table = &Table == &CountryTable ? "countries" : "generals";
    ASSERT_EQ(qfsave::RunQfSave(
                  {"set", Bench.SavePath, table, "5", std::string(Field.Field) + "=3"}, out, err),
              0)
        << err.str();
    const std::vector<uint8_t> afterSet = Bench.FileBytes();

    // The editor's next write replaces what qfsave wrote, and that state is kept. Writes that
    // change nothing then keep the state they leave once.
    Dialogs.Answers = {IDYES, IDOK, IDOK, IDOK};
    Bench.Enter(Form->Box(Field), "2");
    Bench.Write();
    const std::vector<uint8_t> afterSecond = Bench.FileBytes();
    Bench.Write();
    Bench.Write();
    EXPECT_EQ(Bench.FileBytes(), afterSecond);
    const TNamedStates known = {{"original", Bench.Original},
                                {"editor", afterEditor},
                                {"qfsave", afterSet},
                                {"second", afterSecond}};
    EXPECT_EQ(KeptStates(known),
              (std::vector<std::string>{"second", "qfsave", "editor", "original"}));
    EXPECT_EQ(Dialogs.Texts().back(), "データを書き換えました。");
}

TEST_P(EditorHistory, AHistoryThatCannotBeWrittenIsShownAndTheWriteGoesOn)
{
    // A data folder below a file cannot be made, not even by root.
    testfiles::WriteBytes(Bench.Data / "file", {});
    setenv("XDG_DATA_HOME", (Bench.Data / "file/data").c_str(), 1);
    Bench.Read();
    Bench.Pick(5);
    Bench.Enter(Form->Box(Field), "4");
    Bench.Write();

    ASSERT_EQ(Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, mkMessageBox);
    EXPECT_EQ(Dialogs.Boxes[0].Text, "履歴を保存できませんでした: " + Bench.Data / "file/data" +
                                         ": パスの途中にフォルダーでないものがあります");
    EXPECT_EQ(Dialogs.Boxes[0].Caption, "確認");
    EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(Dialogs.Boxes[1].Text, "データを書き換えました。");
    std::vector<uint8_t> expected = Bench.Original;
    SetFieldIn(expected, Table, 5, Field, 4);
    EXPECT_EQ(Bench.FileBytes(), expected);
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
}

} // namespace
