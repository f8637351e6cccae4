// Forms built from a layout, the two-phase creation, the handler funnel and the dialogs seam.
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TTestForm;
// Assigned only after NewForm has returned, which lets FormCreate find out whether it runs before
// its caller has the pointer.
TTestForm* TestForm = nullptr;

// A form whose handlers write what happened into Calls, in order, for the tests to compare. The
// constructor ties the pointers and handlers to the layout by name, so those strings must match
// the names used there.
class TTestForm : public TForm {
public:
    TPanel* Panel1;
    TComboBox* ComboBox1;
    TEdit* Edit1;
    TEdit* Edit2;
    TButton* Button1;
    TStatusBar* StatusBar1;
    TOpenDialog* OpenDialog1;

    std::vector<std::string> Calls;
    bool ConstructorDone = false;
    // Starts as true, so that finding it false proves FormCreate ran and saw the global still
    // unset.
    bool GlobalSetAtCreate = true;
    std::function<void()> OnButton;

    explicit TTestForm(TComponent* Owner) : TForm(Owner, "TestForm")
    {
        Bind(Panel1, "Panel1");
        Bind(ComboBox1, "ComboBox1");
        Bind(Edit1, "Edit1");
        Bind(Edit2, "Edit2");
        Bind(Button1, "Button1");
        Bind(StatusBar1, "StatusBar1");
        Bind(OpenDialog1, "OpenDialog1");
        Handler("FormCreate", &TTestForm::FormCreate);
        Handler("FormClose", &TTestForm::FormClose);
        Handler("ComboBox1Change", &TTestForm::ComboBox1Change);
        Handler("Edit1Exit", &TTestForm::Edit1Exit);
        Handler("Button1Click", &TTestForm::Button1Click);
        // Has to stay the last statement: FormCreate reads it to tell whether the whole
        // constructor body has run.
        ConstructorDone = true;
    }

    void FormCreate(TObject*)
    {
        Calls.push_back(ConstructorDone ? "create after constructor" : "create too early");
        GlobalSetAtCreate = TestForm == this;
    }
    void FormClose(TObject*, TCloseAction&) { Calls.push_back("close"); }
    void ComboBox1Change(TObject*)
    {
        Calls.push_back("change " + std::to_string(ComboBox1->ItemIndex));
    }
    void Edit1Exit(TObject* Sender)
    {
        Calls.push_back("exit " + static_cast<TEdit*>(Sender)->Name);
    }
    void Button1Click(TObject*)
    {
        // Noted before OnButton runs, so a click whose callback throws is still counted.
        Calls.push_back("click");
        if (OnButton)
            OnButton();
    }
};

struct FormsTest : ::testing::Test {
    // A member, so it is in place before SetUp builds the form and remains until after TearDown
    // has deleted it.
    TScriptedDialogs dialogs;
    TTestForm* form = nullptr;
    // The assignments run from right to left: NewForm finishes first, FormCreate included, and
    // only then do form and TestForm get the pointer.
    void SetUp() override { TestForm = form = NewForm<TTestForm>(Application); }
    void TearDown() override
    {
        delete form;
        // A stale pointer could equal the address of the next test's form, and its FormCreate
        // would then wrongly see the global as set.
        TestForm = nullptr;
    }
};

TEST_F(FormsTest, BuildsEveryControlOfTheLayoutAsAComponentOfTheForm)
{
    EXPECT_EQ(form->Name, "TestForm");
    EXPECT_EQ(form->Caption, "テスト");
    EXPECT_EQ(form->ComboBox1->Owner(), form);
    // Owner and Parent differ here: the form owns the combo box, while the panel contains it. The
    // edit below sits directly on the form.
    EXPECT_EQ(form->ComboBox1->Parent, static_cast<TWinControl*>(form->Panel1));
    EXPECT_EQ(form->Edit1->Parent, static_cast<TWinControl*>(form));
    EXPECT_EQ(form->Edit2->Left, 220);
    EXPECT_EQ(form->Edit2->Top, 48);
    EXPECT_EQ(form->Edit2->Width, 65);
    EXPECT_EQ(form->Edit2->Height, 23);
    EXPECT_EQ(form->Edit1->Text, "0");
    // A quote doubled, a character by its code, the parts side by side.
    EXPECT_EQ(form->Button1->Caption, "It's #1あ");
    EXPECT_EQ(form->OpenDialog1->Filter, "セーブデータ（User*.qf）|user*.qf");
    EXPECT_EQ(form->StatusBar1->Panels.Count(), 1);
    EXPECT_EQ(form->StatusBar1->Panels[0]->Width, 200);
}

TEST_F(FormsTest, ControlsTakeTheFontOfTheirParentUnlessTheirLayoutSetsOne)
{
    EXPECT_EQ(form->Edit1->Font->Name, "ＭＳ Ｐゴシック");
    EXPECT_EQ(form->Edit1->Font->Height, -12);
    EXPECT_FALSE(TFontStyles(form->Edit1->Font->Style).Contains(fsBold));
    // The combo box has a font of its own, bold with height -15, although the edit shows the
    // inherited height of -12 and no bold.
    EXPECT_EQ(form->ComboBox1->Font->Height, -15);
    EXPECT_TRUE(TFontStyles(form->ComboBox1->Font->Style).Contains(fsBold));
}

TEST_F(FormsTest, FormCreateRunsAfterTheConstructorAndBeforeTheCallerHasThePointer)
{
    ASSERT_EQ(form->Calls.size(), 1u);
    EXPECT_EQ(form->Calls[0], "create after constructor");
    // False because NewForm had not yet returned when FormCreate compared the global with its own
    // form.
    EXPECT_FALSE(form->GlobalSetAtCreate);
}

TEST_F(FormsTest, AnExceptionOfAHandlerIsShownByTheExceptionDisplayAndTheProgramGoesOn)
{
    // The text is no number, so StrToInt throws inside the click handler. The exception must end
    // in a message box and not escape from UserClick.
    form->OnButton = [] { StrToInt("abc"); };
    ShowForTest(form);
    UserClick(form->Button1);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Kind, mkException);
    EXPECT_EQ(dialogs.Boxes[0].Text, "'abc' は整数ではありません.");
    EXPECT_EQ(dialogs.Boxes[0].Caption, "test_forms");
    EXPECT_EQ(dialogs.Boxes[0].Flags, MB_OK | MB_ICONSTOP);

    // The second click must still reach the handler, giving two clicks in all, and add no box to
    // the one already shown.
    form->OnButton = nullptr;
    UserClick(form->Button1);
    EXPECT_EQ(std::count(form->Calls.begin(), form->Calls.end(), "click"), 2);
    EXPECT_EQ(dialogs.Boxes.size(), 1u);
}

TEST_F(FormsTest, MessageBoxesAndTheOpenDialogGoThroughTheSeam)
{
    // One answer for two questions: the first takes IDYES, and the second, with the list used up,
    // gets IDNO.
    dialogs.Answers = {IDYES};
    EXPECT_EQ(Application->MessageBox("作業を終了しますか？", "終了", MB_YESNO | MB_ICONQUESTION),
              IDYES);
    EXPECT_EQ(Application->MessageBox("作業を終了しますか？", "終了", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    ShowMessage("データを書き換えました。");
    ASSERT_EQ(dialogs.Boxes.size(), 3u);
    EXPECT_EQ(dialogs.Boxes[0].Kind, mkMessageBox);
    EXPECT_EQ(dialogs.Boxes[0].Caption, "終了");
    EXPECT_EQ(dialogs.Boxes[2].Kind, mkShowMessage);
    EXPECT_EQ(dialogs.Boxes[2].Caption, "test_forms");
    EXPECT_EQ(dialogs.Boxes[2].Flags, MB_OK);

    // The first run picks a file. The second entry holds no name and stands for a cancelled
    // dialog, so Execute returns false and FileName stays empty.
    dialogs.Files = {AnsiString("/saves/User1.qf"), std::nullopt};
    form->OpenDialog1->FileName = "";
    EXPECT_TRUE(form->OpenDialog1->Execute());
    EXPECT_EQ(form->OpenDialog1->FileName, "/saves/User1.qf");
    form->OpenDialog1->FileName = "";
    EXPECT_FALSE(form->OpenDialog1->Execute());
    EXPECT_EQ(form->OpenDialog1->FileName, "");
    ASSERT_EQ(dialogs.OpenRuns.size(), 2u);
    EXPECT_EQ(dialogs.OpenRuns[0].Filter, "セーブデータ（User*.qf）|user*.qf");
}

TEST_F(FormsTest, ShowModalRunsANestedLoopUntilTheFormClosesAndCallsOnClose)
{
    // Arranged before ShowModal, which does not return until the form has closed; a call placed
    // after it would come too late.
    WhenModalForm([](TForm* f) { f->Close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_FALSE(form->Visible);
    EXPECT_EQ(form->Calls.back(), "close");
}

TEST_F(FormsTest, TheTitleBarsCloseBoxClosesAModalFormThroughOnClose)
{
    WhenModalForm([](TForm* f) { UserCloseBox(f); });
    form->ShowModal();
    EXPECT_EQ(form->Calls.back(), "close");
}

TEST_F(FormsTest, OnCloseQueryComesFirstAndARefusalKeepsTheModalRunWithoutOnClose)
{
    form->OnCloseQuery = [this](TObject* sender, bool& canClose) {
        EXPECT_EQ(sender, form);
        form->Calls.push_back("query");
        // The current query is already in the list when it is counted. The first gives 1 > 1 and
        // refuses; the second gives 2 > 1 and allows the close.
        canClose = std::count(form->Calls.begin(), form->Calls.end(), "query") > 1;
    };
    bool stayed = false;
    WhenModalForm([&](TForm* f) {
        f->Close();
        // Arranged from inside the first callback, after the refused close, so it acts on the same
        // modal run and can record that the form is still visible.
        WhenModalForm([&](TForm* g) {
            stayed = g->Visible;
            UserCloseBox(g);
        });
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(form->Visible);
    // Two queries but one close: the refused attempt must not have reached OnClose.
    EXPECT_EQ(form->Calls,
              (std::vector<std::string>{"create after constructor", "query", "query", "close"}));
}

TEST_F(FormsTest, TheStatusBarLiesAlongTheBottomEdgeAndShowsItsPanelsText)
{
    ShowForTest(form);
    QWidget* bar = WidgetOf(form->StatusBar1);
    // The bar's height is taken from the widget itself, so the test fixes its place and width but
    // not how tall it is.
    EXPECT_EQ(bar->geometry(),
              QRect(0, form->ClientHeight - bar->height(), form->ClientWidth, bar->height()));
    // Taken while the panel has no text, for comparison with the picture after the change.
    // Checking the Text property alone would not show that anything is drawn.
    const QImage empty = bar->grab().toImage();
    form->StatusBar1->Panels[0]->Text = "/saves/User1.qf";
    ProcessEvents();
    EXPECT_NE(bar->grab().toImage(), empty) << "the panel's text is drawn";
    EXPECT_EQ(form->StatusBar1->Panels[0]->Text, "/saves/User1.qf");
}

} // namespace
