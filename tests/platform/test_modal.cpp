// The real boxes (no TScriptedDialogs): what they show, how they are answered, and what the
// layer restores after them. A polling helper waits for the box and clicks one of its
// buttons, as a person would; a watchdog rejects a box that never matches.
#include "vcl/extctrls.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TSeenBox {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    QString Default; // the default button's text, "" for none
    QString Focus;   // the text of the button that has the focus, "" for none
};

// Waits (10 ms steps, at most 5 s) for an active QMessageBox, records it and clicks the
// button whose text is `press` ("Return": presses Return on the focused button). Works whenever the
// code under test shows the box, also after it processed events itself, where a single zero-delay
// timer would already have fired.
void AnswerNextBox(const QString& press, std::vector<TSeenBox>& seen)
{
    auto* timer = new QTimer;
    auto* elapsed = new int(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, press, &seen] {
        // A box shown but not yet active has no focus widget: neither its focus nor Return
        // could be told or sent yet.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || QApplication::activeWindow() != box) {
            if ((*elapsed += 10) > 5000) {
                ADD_FAILURE() << "no box appeared";
                timer->stop();
                timer->deleteLater();
                delete elapsed;
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        TSeenBox s{box->windowTitle(), box->text(), box->icon(), {}, {}, {}};
        if (box->defaultButton())
            s.Default = box->defaultButton()->text();
        if (auto* focus = qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
            s.Focus = focus->text();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            s.Buttons << b->text();
            if (b->text() == press)
                target = b;
        }
        seen.push_back(s);
        if (press == QLatin1String("Return")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            return;
        }
        if (!target) {
            ADD_FAILURE() << "no button " << press.toStdString();
            box->reject();
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
    });
    timer->start();
}

class TTestForm : public TForm {
public:
    TEdit* Edit1;
    TEdit* Edit2;
    TButton* Button1;
    std::vector<std::string> Calls;
    std::function<void()> OnButton;

    explicit TTestForm(TComponent* Owner) : TForm(Owner, "TestForm")
    {
        Bind(Edit1, "Edit1");
        Bind(Edit2, "Edit2");
        Bind(Button1, "Button1");
        Handler("FormCreate", &TTestForm::Ignore);
        Handler("FormClose", &TTestForm::IgnoreClose);
        Handler("ComboBox1Change", &TTestForm::Ignore);
        Handler("Edit1Exit", &TTestForm::Edit1Exit);
        Handler("Button1Click", &TTestForm::Button1Click);
    }
    void Ignore(TObject*) {}
    void IgnoreClose(TObject*, TCloseAction&) {}
    void Edit1Exit(TObject* Sender)
    {
        auto* edit = static_cast<TEdit*>(Sender);
        Calls.push_back("exit " + edit->Name);
        if (edit->Text == "150") {
            Application->MessageBox("値が無効です。有効値は（0～100）です。", "入力確認",
                                    MB_OK | MB_ICONINFORMATION);
            edit->Text = "0";
        }
    }
    void Button1Click(TObject*)
    {
        Calls.push_back("click");
        if (OnButton)
            OnButton();
    }
};

struct ModalTest : ::testing::Test {
    TTestForm* form = nullptr;
    std::vector<TSeenBox> seen;
    void SetUp() override
    {
        form = NewForm<TTestForm>(Application);
        ShowForTest(form);
    }
    void TearDown() override { delete form; }
};

TEST_F(ModalTest, ABoxFromAnExitCheckGivesTheFocusBackToTheNextBoxWithoutItsOwnExit)
{
    UserKey(tkSelectAll);
    UserType("150");
    form->Calls.clear();
    AnswerNextBox("OK", seen);
    // Edit1 -> (the list) -> Edit2 is the tab order; Tab twice goes past the list.
    UserKey(tkTab);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Title, QString::fromUtf8("入力確認"));
    EXPECT_EQ(seen[0].Icon, QMessageBox::Information);
    EXPECT_EQ(form->Edit1->Text, "0");
    EXPECT_EQ(form->Calls, (std::vector<std::string>{"exit Edit1"}));
    ASSERT_NE(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), WidgetOf(form));
    EXPECT_NE(FocusedControl(), nullptr);
    EXPECT_NE(FocusedControl(), form->Edit1);
    // Typing goes on where the focus went.
    UserKey(tkTab);
    UserKey(tkSelectAll);
    UserType("42");
    EXPECT_EQ(form->Edit2->Text, "42");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ModalTest, TheMessageBoxHasTheCaptionIconAndJapaneseButtonsAsked)
{
    AnswerNextBox(QString::fromUtf8("いいえ(&N)"), seen);
    const int answer =
        Application->MessageBox("作業を終了しますか？", "終了", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    AnswerNextBox(QString::fromUtf8("はい(&Y)"), seen);
    EXPECT_EQ(Application->MessageBox("作業を終了しますか？", "終了", MB_YESNO | MB_ICONQUESTION),
              IDYES);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Title, QString::fromUtf8("終了"));
    EXPECT_EQ(seen[0].Text, QString::fromUtf8("作業を終了しますか？"));
    EXPECT_EQ(seen[0].Icon, QMessageBox::Question);
    EXPECT_EQ(seen[0].Buttons,
              (QStringList{QString::fromUtf8("はい(&Y)"), QString::fromUtf8("いいえ(&N)")}));

    EXPECT_EQ(seen[0].Default, QString::fromUtf8("はい(&Y)"));

    // The second button as the default has the focus and answers Return.
    AnswerNextBox("Return", seen);
    EXPECT_EQ(Application->MessageBox("書き込んでいない変更があります。書き込まずに閉じますか？",
                                      "確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
              IDNO);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].Default, QString::fromUtf8("いいえ(&N)"));
    EXPECT_EQ(seen[2].Focus, QString::fromUtf8("いいえ(&N)"));
    seen.pop_back();

    AnswerNextBox("OK", seen);
    Application->MessageBox("どれかを選択してください！", "草原覇王記\n～風の旗と銀なる鷹Ⅵ～",
                            MB_OK | MB_ICONWARNING);
    EXPECT_EQ(seen[2].Icon, QMessageBox::Warning);
    EXPECT_EQ(seen[2].Title, QString::fromUtf8("草原覇王記\n～風の旗と銀なる鷹Ⅵ～"));
    EXPECT_EQ(seen[2].Buttons, QStringList{"OK"});
}

// The Return that answers a box is held on: its auto-repeat reaches the focused button of the
// window behind, which presses nothing until Return comes again.
TEST_F(ModalTest, TheReturnThatAnsweredABoxPressesNoButtonBehindIt)
{
    int clicks = 0;
    form->OnButton = [&] {
        if (++clicks == 1)
            Application->MessageBox("データを書き換えました。", "qfedit", MB_OK);
    };
    form->Button1->SetFocus();
    ProcessEvents();
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return;
        timer->stop();
        timer->deleteLater();
        UserKeyUp(tkReturn);
        UserKeyDown(tkReturn);
    });
    timer->start();
    UserKeyDown(tkReturn);
    ASSERT_EQ(clicks, 1);
    ASSERT_EQ(FocusedControl(), form->Button1);
    UserKeyDown(tkReturn);
    UserKeyDown(tkReturn);
    UserKeyUp(tkReturn);
    EXPECT_EQ(clicks, 1);
    UserKey(tkReturn);
    EXPECT_EQ(clicks, 2);
}

// Return held on the button that opens a box: its auto-repeat does not answer the box; the
// next Return does.
TEST_F(ModalTest, TheReturnThatOpenedABoxDoesNotAnswerItByItsRepeat)
{
    int answer = 0;
    form->OnButton = [&] {
        answer = Application->MessageBox("書き込んでいない変更があります。書き込まずに閉じますか？",
                                         "確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    };
    form->Button1->SetFocus();
    ProcessEvents();
    bool stayedUp = false;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &stayedUp] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return;
        timer->stop();
        timer->deleteLater();
        UserKeyDown(tkReturn);
        UserKeyDown(tkReturn);
        stayedUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        UserKeyUp(tkReturn);
        UserKey(tkReturn);
    });
    timer->start();
    UserKeyDown(tkReturn);
    UserKeyUp(tkReturn);
    EXPECT_TRUE(stayedUp);
    EXPECT_EQ(answer, IDNO) << "the next Return answers with the default button";
}

TEST_F(ModalTest, ThePlainBoxAndTheExceptionDisplayCarryTheApplicationTitle)
{
    AnswerNextBox("OK", seen);
    ShowMessage("すでに起動しています");
    AnswerNextBox("OK", seen);
    form->OnButton = [] { throw EConvertError("'abc' は整数ではありません"); };
    UserClick(form->Button1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Title, "test_modal");
    EXPECT_EQ(seen[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen[1].Title, "test_modal");
    EXPECT_EQ(seen[1].Text, QString::fromUtf8("'abc' は整数ではありません."));
    EXPECT_EQ(seen[1].Icon, QMessageBox::Critical);
}

TEST_F(ModalTest, AnExceptionOutsideAnyHandlerIsShownAndTheLoopGoesOn)
{
    AnswerNextBox("OK", seen);
    QTimer::singleShot(0, [] { throw Exception("外れた例外"); });
    bool later = false;
    QTimer::singleShot(50, [&later] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 5000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text, QString::fromUtf8("外れた例外."));
}

TEST_F(ModalTest, AnExceptionOfATimerHandlerIsShownAndTheTimerGoesOn)
{
    TTimer timer(nullptr);
    int ticks = 0;
    timer.OnTimer = [&ticks](TObject*) {
        if (++ticks == 1)
            throw Exception("最初の刻み");
    };
    AnswerNextBox("OK", seen);
    timer.Interval = 20;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0].Text, QString::fromUtf8("最初の刻み."));
}

} // namespace
