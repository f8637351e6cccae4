// What the edit box and the drop-down list do beyond their Qt widgets: the one-level undo,
// the change notification of the list, the exit notification of a box. Each case drives the
// controls as a person would, so Qt's own behaviour would fail it.
#include "vcl/extctrls.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class TTestForm : public TForm {
public:
    TPanel* Panel1;
    TComboBox* ComboBox1;
    TEdit* Edit1;
    TEdit* Edit2;
    TButton* Button1;

    std::vector<std::string> Calls;
    std::function<void(TEdit*)> OnEditExit;

    explicit TTestForm(TComponent* Owner) : TForm(Owner, "TestForm")
    {
        Bind(Panel1, "Panel1");
        Bind(ComboBox1, "ComboBox1");
        Bind(Edit1, "Edit1");
        Bind(Edit2, "Edit2");
        Bind(Button1, "Button1");
        Handler("FormCreate", &TTestForm::Ignore);
        Handler("FormClose", &TTestForm::IgnoreClose);
        Handler("ComboBox1Change", &TTestForm::ComboBox1Change);
        Handler("Edit1Exit", &TTestForm::Edit1Exit);
        Handler("Button1Click", &TTestForm::Button1Click);
    }

    void Ignore(TObject*) {}
    void IgnoreClose(TObject*, TCloseAction&) {}
    void ComboBox1Change(TObject*)
    {
        Calls.push_back("change " + std::to_string(ComboBox1->ItemIndex) + " " + ComboBox1->Text());
    }
    void Edit1Exit(TObject* Sender)
    {
        auto* edit = static_cast<TEdit*>(Sender);
        Calls.push_back("exit " + edit->Name + " " + edit->Text());
        if (OnEditExit)
            OnEditExit(edit);
    }
    void Button1Click(TObject*) { Calls.push_back("click " + Edit1->Text() + " " + Edit2->Text()); }
};

struct ControlsTest : ::testing::Test {
    TScriptedDialogs dialogs;
    TTestForm* form = nullptr;
    void SetUp() override
    {
        form = NewForm<TTestForm>(Application);
        ShowForTest(form);
    }
    void TearDown() override { delete form; }

    // The user selects all of the box's text and types over it.
    void TypeOver(TEdit* edit, const AnsiString& text)
    {
        UserClick(edit);
        UserKey(tkSelectAll);
        UserType(text);
    }
};

// --- the edit box's undo ------------------------------------------------------------------

TEST_F(ControlsTest, UndoSwapsWithItsOneSlotSoASecondUndoRedoes)
{
    form->Edit1->Text = "3";
    TypeOver(form->Edit1, "5");
    ASSERT_EQ(form->Edit1->Text, "5");
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "3");
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "5");
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "3");
}

TEST_F(ControlsTest, CtrlZUsesTheSameSlot)
{
    form->Edit1->Text = "3";
    TypeOver(form->Edit1, "5");
    UserKey(tkUndo);
    EXPECT_EQ(form->Edit1->Text, "3");
    UserKey(tkUndo);
    EXPECT_EQ(form->Edit1->Text, "5");
}

TEST_F(ControlsTest, ATextSetByTheProgramLeavesNothingToUndo)
{
    TypeOver(form->Edit1, "5");
    form->Edit1->Text = "7";
    EXPECT_FALSE(form->Edit1->CanUndo());
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "7");
}

TEST_F(ControlsTest, SettingTheTextAlreadyShownKeepsTheUndoState)
{
    form->Edit1->Text = "3";
    TypeOver(form->Edit1, "5");
    form->Edit1->Text = "5";
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "3");
}

TEST_F(ControlsTest, OneStayOfTheFocusIsOneUndoStep)
{
    form->Edit1->Text = "0";
    UserClick(form->Edit1);
    UserKey(tkSelectAll);
    UserType("12");
    UserKey(tkBackspace);
    UserType("7");
    ASSERT_EQ(form->Edit1->Text, "17");
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "0");

    form->Edit1->Text = "3";
    TypeOver(form->Edit1, "5");
    UserKey(tkTab);
    UserClick(form->Edit1);
    UserType("9");
    ASSERT_EQ(form->Edit1->Text, "59");
    form->Edit1->Undo();
    EXPECT_EQ(form->Edit1->Text, "5");
}

// --- the drop-down list's change notification ------------------------------------------------

TEST_F(ControlsTest, TheProgramsChangesToTheListRaiseNoChange)
{
    TComboBox* list = form->ComboBox1;
    list->Text = "typed";
    list->Items->Add("Alpha");
    // Qt would select the first entry of an empty list; the list keeps none and its text.
    EXPECT_EQ(list->ItemIndex, -1);
    EXPECT_EQ(list->Text, "typed");
    list->Items->Add("Beta");
    list->Items->Add("Gamma");
    list->ItemIndex = 2;
    EXPECT_EQ(list->Text, "Gamma");
    list->ItemIndex = -1;
    EXPECT_EQ(list->Text, "");
    list->Clear();
    EXPECT_EQ(list->Items->Count, 0);
    ProcessEvents();
    EXPECT_TRUE(form->Calls.empty());
}

TEST_F(ControlsTest, AUsersPickRaisesOneChangeWithTheEntrysIndex)
{
    TComboBox* list = form->ComboBox1;
    for (const char* s : {"Alpha", "Beta", "Gamma"})
        list->Items->Add(s);
    UserClick(list);
    form->Calls.clear();
    UserPick(list, 2);
    UserPick(list, 2);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"change 2 Gamma", "change 2 Gamma"}));
}

// Typing completes inline to the first entry that begins with the text, case aside, and picks
// it; deleting takes a completion back without a new one; text that begins no entry picks
// nothing and is put back on Return or on leaving the field. One road, step by step.
TEST_F(ControlsTest, TypingCompletesInlineAndPicksTheFirstEntryThatBeginsWithTheText)
{
    TComboBox* list = form->ComboBox1;
    for (const char* s : {"Alpha", "Beta", "Albatross", "アルファ", "アルバ"})
        list->Items->Add(s);
    list->ItemIndex = 1;
    UserClick(list);
    UserKey(tkSelectAll);
    const struct {
        const char* What;
        std::function<void()> Act;
        const char* Text;
        const char* Selected;
        int Index;
        std::vector<std::string> Calls;
    } steps[] = {
        {"A over the selected text", [] { UserType("A"); }, "Alpha", "lpha", 0, {"change 0 Alpha"}},
        {"l goes on over the completion", [] { UserType("l"); }, "Alpha", "pha", 0, {}},
        {"b: another entry",
         [] { UserType("b"); },
         "Albatross",
         "atross",
         2,
         {"change 2 Albatross"}},
        {"Backspace takes the completion back", [] { UserKey(tkBackspace); }, "Alb", "", 2, {}},
        {"and completes nothing", [] { UserKey(tkBackspace); }, "Al", "", 2, {}},
        {"x: no entry begins so", [] { UserType("x"); }, "Alx", "", 2, {}},
        {"Return puts the entry back", [] { UserKey(tkReturn); }, "Albatross", "", 2, {}},
        {"b in lower case",
         [] {
             UserKey(tkSelectAll);
             UserType("b");
         },
         "Beta",
         "eta",
         1,
         {"change 1 Beta"}},
        {"Return accepts the completion", [] { UserKey(tkReturn); }, "Beta", "", 1, {}},
        {"the empty text",
         [] {
             UserKey(tkSelectAll);
             UserKey(tkBackspace);
         },
         "",
         "",
         1,
         {}},
        {"a composition is no text yet", [] { UserCompose("アル"); }, "", "", 1, {}},
        {"its commit is", [] { UserCommit("アル"); }, "アルファ", "ファ", 3, {"change 3 アルファ"}},
        {"a commit over the completion",
         [] { UserCommit("バ"); },
         "アルバ",
         "",
         4,
         {"change 4 アルバ"}},
        {"nothing begins so",
         [] {
             UserKey(tkSelectAll);
             UserType("zz");
         },
         "zz",
         "",
         4,
         {}},
        {"leaving puts the entry back", [] { UserKey(tkTab); }, "アルバ", "", 4, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.What);
        form->Calls.clear();
        step.Act();
        EXPECT_EQ(list->Text, step.Text);
        EXPECT_EQ(SelectedText(list), step.Selected);
        EXPECT_EQ(list->ItemIndex, step.Index);
        EXPECT_EQ(form->Calls, step.Calls);
    }
    EXPECT_EQ(list->Items->Count, 5) << "nothing typed is added to the list";
}

// With no entry selected (a list just filled), text that begins none stays without a selection.
TEST_F(ControlsTest, TypingThatBeginsNoEntryLeavesAListWithoutSelectionAsItWas)
{
    TComboBox* list = form->ComboBox1;
    for (const char* s : {"Alpha", "Beta"})
        list->Items->Add(s);
    UserClick(list);
    form->Calls.clear();
    UserType("x");
    UserKey(tkReturn);
    EXPECT_EQ(list->Text, "");
    UserType("x");
    UserKey(tkTab);
    EXPECT_EQ(list->Text, "");
    EXPECT_EQ(list->ItemIndex, -1);
    EXPECT_EQ(list->Items->Count, 2);
    EXPECT_TRUE(form->Calls.empty());
}

// --- the exit notification ----------------------------------------------------------------

TEST_F(ControlsTest, LeavingABoxByTabOrByAClickRaisesItsExitBeforeAnythingElse)
{
    // Shown, the window gives the focus to the first control of its tab order.
    EXPECT_EQ(FocusedControl(), form->Edit1);
    UserKey(tkTab);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit1 0"}));
    EXPECT_EQ(FocusedControl(), form->ComboBox1);

    form->Calls.clear();
    UserClick(form->Edit2);
    UserClick(form->Button1);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit2 0", "click 0 0"}));
}

TEST_F(ControlsTest, AnotherWindowTakingTheFocusIsNoExit)
{
    UserClick(form->Edit1);
    TTestForm* other = NewForm<TTestForm>(Application);
    ShowForTest(other);
    ShowForTest(form);
    delete other;
    ProcessEvents();
    EXPECT_TRUE(form->Calls.empty());
    EXPECT_EQ(FocusedControl(), form->Edit1);
}

TEST_F(ControlsTest, AClickWhoseFocusMoveShowedABoxIsDropped)
{
    // The exit check refuses the value and resets the box, as the editors do.
    form->OnEditExit = [](TEdit* edit) {
        if (edit->Text == "150") {
            Application->MessageBox("範囲外", "入力確認", MB_OK | MB_ICONINFORMATION);
            edit->Text = "0";
        }
    };
    TypeOver(form->Edit1, "150");
    UserClick(form->Button1);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit1 150"}));
    EXPECT_EQ(dialogs.Texts(), (std::vector<AnsiString>{"範囲外"}));
    EXPECT_EQ(form->Edit1->Text, "0");

    UserClick(form->Button1);
    EXPECT_EQ(form->Calls.back(), "click 0 0");
}

TEST_F(ControlsTest, ABoxShownFromAnExitLeavesTheFocusOnTheNextControlWithoutAnotherExit)
{
    UserClick(form->Edit2);
    form->Calls.clear();
    form->OnEditExit = [](TEdit*) { Application->MessageBox("範囲外", "入力確認", MB_OK); };
    UserKey(tkTab);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit2 0"}));
    EXPECT_EQ(FocusedControl(), form->Button1);
}

// --- the push button's keys and the boxes' input method ---------------------------------------

TEST_F(ControlsTest, ReturnEnterAndSpacePressTheFocusedButtonOnceAndAHeldKeyNoMore)
{
    form->Button1->SetFocus();
    ProcessEvents();
    form->Calls.clear();
    for (TTestKey key : {tkReturn, tkEnter, tkSpace}) {
        UserKey(key);
        for (int held = 0; held < 3; ++held)
            UserKeyDown(key);
        UserKeyUp(key);
    }
    // Each key tapped, then held: one click for the tap, one for the hold.
    EXPECT_EQ(form->Calls, std::vector<std::string>(6, "click 0 0"));
}

// A key that moves the focus runs the exit check as a click does, so Return then presses the
// button with the checked value.
TEST_F(ControlsTest, TheExitCheckComesBeforeAKeyPressesAButton)
{
    form->OnEditExit = [](TEdit* edit) {
        if (edit->Text == "150") {
            Application->MessageBox("範囲外", "入力確認", MB_OK | MB_ICONINFORMATION);
            edit->Text = "0";
        }
    };
    TypeOver(form->Edit2, "150");
    form->Calls.clear();
    UserKey(tkTab);
    ASSERT_EQ(FocusedControl(), form->Button1);
    EXPECT_EQ(dialogs.Texts(), (std::vector<AnsiString>{"範囲外"}));
    UserKey(tkReturn);
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit2 150", "click 0 0"}));
}

TEST_F(ControlsTest, TheInputMethodServesTheListButNotTheBoxes)
{
    EXPECT_FALSE(TakesInputMethod(form->Edit1));
    EXPECT_FALSE(TakesInputMethod(form->Edit2));
    EXPECT_TRUE(TakesInputMethod(form->ComboBox1));
    // Without it, what is typed comes in as typed: full-width digits stay full-width.
    TypeOver(form->Edit1, "５０");
    EXPECT_EQ(form->Edit1->Text, "５０");
}

TEST(ControlsTeardown, DestroyingAWindowRunsNoneOfItsHandlers)
{
    static std::vector<std::string> calls;
    auto* form = NewForm<TTestForm>(Application);
    ShowForTest(form);
    form->OnEditExit = [](TEdit* edit) { calls.push_back(edit->Name); };
    form->ComboBox1->OnChange = [](TObject*) { calls.push_back("change"); };
    form->ComboBox1->Items->Add("Alpha");
    // The focus in the list's text field, holding an entry's text, as the window goes.
    UserClick(form->ComboBox1);
    UserType("Alpha");
    calls.clear();
    delete form;
    ProcessEvents();
    EXPECT_TRUE(calls.empty());
}

} // namespace
