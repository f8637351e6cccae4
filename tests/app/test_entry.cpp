// The program entry: refused beside a running copy, else the main menu until it closes;
// exit code 0 either way. The refusal comes first: once this process holds the lock it keeps
// it, as the program does.
#include "app/Unit1.h"
#include "app/qfmain.h"
#include "rtl/applock.h"
#include "tempconfig.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdio>

namespace {

TEST(Entry, ASecondCopyIsRefusedWithAPlainBoxAndNoWindow)
{
    TTempConfig config;
    TScriptedDialogs dialogs;
    // Another process holds the lock, as a running copy does.
    FILE* other = popen(APPLOCK_PROBE " hold 1500", "r");
    char line[32] = {};
    ASSERT_NE(fgets(line, sizeof line, other), nullptr);
    ASSERT_STREQ(line, "acquired\n");

    EXPECT_EQ(QfMain(), 0);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Kind, mkShowMessage);
    EXPECT_EQ(dialogs.Boxes[0].Text, "すでに起動しています");
    EXPECT_EQ(dialogs.Boxes[0].Caption, "test_entry");
    EXPECT_EQ(Form1, nullptr);
    pclose(other);
}

TEST(Entry, RunsTheMainMenuUntilItClosesAndReturnsZero)
{
    TTempConfig config;
    TScriptedDialogs dialogs;
    ResetApplication();
    dialogs.Answers = {IDYES};
    // Once the main menu is up, "終了" answered Yes.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (!Form1 || !Form1->Visible)
            return;
        timer->stop();
        timer->deleteLater();
        Form1->SetBounds(20, 10, 300, 210);
        UserClick(Form1->Button2);
    });
    timer->start();
    EXPECT_EQ(QfMain(), 0);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Text, "作業を終了しますか？");
    // The main menu was freed at the end of the run, after storing its placement.
    EXPECT_EQ(Application->ComponentCount(), 0);
    EXPECT_EQ(config.Placement("SOFTWARE\\ZUB\\QFW95_E\\UNIT1"), QRect(20, 10, 300, 210));
    EXPECT_EQ(AcquireAppLock(), TAppLock::Acquired);
}

} // namespace
