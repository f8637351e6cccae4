// The main menu's three outcomes of "次の画面へ", its exit confirmation and its close box.
#include "app/Unit1.h"
#include "editors/Unit2.h"
#include "editors/Unit3.h"
#include "tempconfig.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

const char* const Unit1Key = "SOFTWARE\\ZUB\\QFW95_E\\UNIT1";

// Member order matters: config is built before any window exists and destroyed last, after
// TearDown has deleted the form, so the temporary store outlives each window that may use it.
struct MainMenuTest : ::testing::Test {
    TTempConfig config;
    TScriptedDialogs dialogs;
    void SetUp() override
    {
        ResetApplication();
        // The reset comes first so that no main form is left from an earlier test: CreateForm then
        // makes this window Application->MainForm, which the layout test checks.
        Application->CreateForm(Form1);
        ShowForTest(Form1);
    }
    void TearDown() override
    {
        delete Form1;
        // Form1 is a global that the next test fills again, so it must not keep pointing at the
        // deleted window.
        Form1 = nullptr;
        ResetApplication();
    }
};

TEST_F(MainMenuTest, HasItsLayoutWithNothingChosen)
{
    EXPECT_EQ(Application->MainForm, Form1);
    EXPECT_EQ(Form1->Caption, "草原覇王記～風の旗と銀の鷹Ⅳ～");
    EXPECT_EQ(Form1->RadioGroup1->ItemIndex, -1);
    EXPECT_EQ(Form1->RadioGroup1->Items->Count, 2);
    EXPECT_EQ(Form1->RadioGroup1->Items->Strings[0], "国データ");
    EXPECT_EQ(Form1->RadioGroup1->Items->Strings[1], "将軍データ");
    EXPECT_EQ(Form1->Button1->Caption, "次の画面へ");
    EXPECT_EQ(Form1->Button2->Caption, "終了");
    EXPECT_EQ(Form1->Width, 293);
    EXPECT_EQ(Form1->Height, 202);
    // The tab order starts at the radio group, then the two buttons.
    EXPECT_EQ(FocusedControl(), Form1->RadioGroup1);
    UserKey(tkTab);
    EXPECT_EQ(FocusedControl(), Form1->Button1);
    UserKey(tkTab);
    EXPECT_EQ(FocusedControl(), Form1->Button2);
}

TEST_F(MainMenuTest, NextWithNothingChosenWarnsAndOpensNothing)
{
    // An editor is owned by Form1, so an unchanged component count shows that none was created or
    // left behind.
    const int owned = Form1->ComponentCount();
    UserClick(Form1->Button1);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Kind, mkMessageBox);
    EXPECT_EQ(dialogs.Boxes[0].Text, "どれかを選択してください！");
    EXPECT_EQ(dialogs.Boxes[0].Caption, "草原覇王記\n～風の旗と銀なる鷹Ⅵ～");
    EXPECT_EQ(dialogs.Boxes[0].Flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(Form1->ComponentCount(), owned);
}

TEST_F(MainMenuTest, EachChoiceOpensItsEditorModallyAndDestroysItAfter)
{
    const struct {
        int item;
        bool country;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        const int owned = Form1->ComponentCount();
        Form1->RadioGroup1->ItemIndex = c.item;
        bool opened = false;
        // The callback is set before the click because the click does not return while a modal
        // window is up; f->Close() is what lets it go on. If no modal window appears, opened stays
        // false and the check after the click fails.
        WhenModalForm([&](TForm* f) {
            // Two things are checked at once: the window's class, and that the global points at
            // this very window. Item 0 must give TForm2 in Form2, item 1 TForm3 in Form3.
            opened = c.country ? dynamic_cast<TForm2*>(f) && f == Form2
                               : dynamic_cast<TForm3*>(f) && f == Form3;
            EXPECT_EQ(f->Owner(), Form1);
            // Application-modal: the main menu takes no input while the editor is up.
            EXPECT_EQ(QApplication::activeModalWidget(), WidgetOf(f));
            f->Close();
        });
        UserClick(Form1->Button1);
        EXPECT_TRUE(opened) << c.item;
        EXPECT_EQ(Form1->ComponentCount(), owned) << "the editor is destroyed";
        EXPECT_EQ(Form1->RadioGroup1->ItemIndex, c.item) << "the choice stays";
        EXPECT_TRUE(dialogs.Boxes.empty());
    }
}

TEST_F(MainMenuTest, EndAnsweredNoLeavesEverythingAsItWas)
{
    // A choice other than the initial -1, so that a menu reset by the refused exit would be
    // noticed.
    Form1->RadioGroup1->ItemIndex = 1;
    dialogs.Answers = {IDNO};
    UserClick(Form1->Button2);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Text, "作業を終了しますか？");
    EXPECT_EQ(dialogs.Boxes[0].Caption, "終了");
    EXPECT_EQ(dialogs.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Form1->Visible);
    EXPECT_EQ(Form1->RadioGroup1->ItemIndex, 1);
    // The placement is written only on a real close, so after "no" not even the store file may
    // exist.
    EXPECT_FALSE(std::filesystem::exists(config.Store()));
}

TEST_F(MainMenuTest, EndAnsweredYesStoresThePlacementAndEndsTheProgram)
{
    // Position and size both differ from the 293 x 202 design, so the stored rectangle can only
    // come from the window as it stood at the close.
    Form1->SetBounds(40, 30, 300, 210);
    dialogs.Answers = {IDYES};
    UserClick(Form1->Button2);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(config.Placement(Unit1Key), QRect(40, 30, 300, 210));
}

TEST_F(MainMenuTest, TheCloseBoxEndsTheProgramWithoutAQuestionAndStoresThePlacement)
{
    // No answer is queued here, and the rectangle differs from the one in the previous test.
    Form1->SetBounds(60, 50, 310, 220);
    UserCloseBox(Form1);
    EXPECT_TRUE(dialogs.Boxes.empty());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(config.Placement(Unit1Key), QRect(60, 50, 310, 220));
}

} // namespace
