// What only the country editor does: "クリアー" takes back the last edit of every one of its
// 47 boxes.
#include "editorharness.h"

namespace {

TEST(CountryEditor, ClearTakesBackTheLastEditOfEveryBoxAndASecondPressRedoesIt)
{
    EditorBench bench(CountryEditor);
    TRecordForm* form = bench.Form;
    bench.Read();
    bench.Pick(0);
    const std::vector<std::string> shown = bench.RecordTexts(0);
    ASSERT_EQ(bench.Box("Scale")->Text, "3") << "the fixture's scale of country 0";

    UserClick(form->Button2);
    EXPECT_EQ(bench.Texts(), shown) << "nothing to take back right after a country is shown";

    bench.Enter(bench.Box("Scale"), "5");
    bench.Enter(bench.Box("Iron"), "9");
    bench.Enter(bench.Box("Defence"), "801"); // refused: the program's "0" leaves nothing to undo
    ASSERT_EQ(bench.Dialogs.Boxes.size(), 1u);
    UserClick(form->Button2);
    EXPECT_EQ(bench.Box("Scale")->Text, "3");
    EXPECT_EQ(bench.Box("Iron")->Text, shown.back());
    EXPECT_EQ(bench.Box("Defence")->Text, "0");
    UserClick(form->Button2);
    EXPECT_EQ(bench.Box("Scale")->Text, "5");
    EXPECT_EQ(bench.Box("Iron")->Text, "9");

    EXPECT_EQ(bench.ImageBytes(), bench.Original) << "クリアー touches no byte";
    EXPECT_EQ(form->LastIndex, 0);
    EXPECT_EQ(bench.Dialogs.Boxes.size(), 1u);
}

} // namespace
