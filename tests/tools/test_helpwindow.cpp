/*
 * Exercises the help window and whole runs of the viewer in one process, using the help file named
 * by QF_HELP_FILE. The HelpWindow tests build the window directly and reach its child widgets by
 * object name. The RunHelpViewer tests call a function that blocks in an event loop, so they first
 * set up a WhenShown poller, which acts from inside that loop, and read its Seen flag after the
 * call returns. The pollers, the windows and the message boxes all depend on the QApplication that
 * main creates before the tests run.
 */
#include "helpviewer/helpwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string_view>

namespace {

QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

// Polls until a visible top-level widget of type W shows up, hands it to `act`, and stops.
// The watchdog closes every window after a few seconds so that a missing window fails the
// test instead of hanging it.
template <class W>
class WhenShown {
public:
    explicit WhenShown(std::function<void(W*)> act) : Act(std::move(act))
    {
        Clock.start();
        // Timer is a member, so it dies with this object and takes the connection with it; the
        // captured this cannot be used afterwards. Nothing is polled until an event loop runs,
        // which happens inside the call under test.
        QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
        Timer.start(10);
    }

    // Stays false when the time limit ended the wait, so the caller can tell a window that
    // appeared from one that never did.
    bool Seen = false;

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A window can exist before it is shown, so its visibility is tested as well as its
            // type.
            if (auto* window = dynamic_cast<W*>(w); window && window->isVisible()) {
                // Stopped before Act runs: should Act let events through, another tick would call
                // it a second time.
                Timer.stop();
                Seen = true;
                Act(window);
                return;
            }
        }
        // Measured in milliseconds from construction, not from the first poll, so slow work before
        // the event loop starts counts too.
        if (Clock.elapsed() > 5000) {
            Timer.stop();
            QApplication::closeAllWindows();
        }
    }

    std::function<void(W*)> Act;
    QTimer Timer;
    QElapsedTimer Clock;
};

struct Shown {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs the viewer on `arguments`, answers its message box with OK and returns what it showed.
Shown RunAndAnswer(const QStringList& arguments, int expectedExit)
{
    Shown shown;
    // The fields are copied before the click, because the click ends the box's own event loop and
    // the box may be gone after that. The lambda writes through a reference, so shown is declared
    // before the poller.
    WhenShown<QMessageBox> answer([&](QMessageBox* box) {
        shown = {box->windowTitle(), box->text(), box->icon()};
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(RunHelpViewer(arguments), expectedExit);
    EXPECT_TRUE(answer.Seen);
    return shown;
}

HelpRequest ShippedHelp()
{
    HelpRequest request = OpenHelpRequest(QF_HELP_FILE, "1");
    // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(request.Ok()) << request.ErrorMessage;
    return request;
}

} // namespace

TEST(HelpWindow, ShowsTopicOneOfTheShippedFileInJapanese)
{
    HelpRequest request = ShippedHelp();
    // Copied before the next line moves the file into the window; the loop over the list needs
    // titles of its own to compare with.
    const HelpFile file = request.File;
    HelpWindow window(std::move(request.File), 1);
    window.show();

    auto* list = window.findChild<QListWidget*>("TopicList");
    auto* title = window.findChild<QLabel*>("TitleLabel");
    auto* text = window.findChild<QTextBrowser*>("TextView");
    // The pointers are used from here on, so a child that was not found must end the test.
    ASSERT_TRUE(list && title && text);

    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("草原覇王記 改造プログラム ヘルプ"));
    EXPECT_EQ(window.CurrentContext(), 1);
    EXPECT_EQ(title->text(), QString::fromUtf8("はじめに（目次）"));
    // The Markdown is shown, not its marks.
    const QString shown = text->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromUtf8("使い方の流れ"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("## ")) ||
                 shown.contains(QStringLiteral("](topic:")))
        << shown.toStdString();
    ASSERT_EQ(list->count(), static_cast<int>(file.Topics.size()));
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->text(), FromUtf8(file.Topics[i].Title));
    // Showing a topic also selects its row, and topic 1 stands first in the file.
    EXPECT_EQ(list->currentRow(), 0);

    // The face the text is drawn in holds the Japanese glyphs (no boxes on screen).
    EXPECT_EQ(QFontInfo(text->font()).family(), QStringLiteral("IPAPGothic"));
    const QFontMetrics metrics(text->font());
    // Steps through whole code points, so each character is asked for by its full value and a
    // failure prints that number.
    for (const char32_t c : std::u32string_view(U"草原覇王記国将軍忠誠Ｍａｘ～"))
        EXPECT_TRUE(metrics.inFontUcs4(c)) << static_cast<unsigned>(c);
}

TEST(HelpWindow, TheListAndShowTopicMoveBetweenTopics)
{
    HelpRequest request = ShippedHelp();
    const HelpFile file = request.File;
    // Row 3 is used below, so at least four topics are needed.
    ASSERT_GE(file.Topics.size(), 4u);
    HelpWindow window(std::move(request.File), 1);
    window.show();
    auto* list = window.findChild<QListWidget*>("TopicList");
    auto* title = window.findChild<QLabel*>("TitleLabel");
    auto* text = window.findChild<QTextBrowser*>("TextView");

    // The row change signals currentItemChanged, which calls ShowTopic at once, so the results can
    // be checked without running an event loop.
    list->setCurrentRow(3);
    EXPECT_EQ(window.CurrentContext(), file.Topics[3].Context);
    EXPECT_EQ(title->text(), FromUtf8(file.Topics[3].Title));
    // The country editor's ranges are a table of a heading row and five groups.
    QTextTable* ranges = nullptr;
    // Looks only at tables that lie directly in the document's root frame; if there were several,
    // the last one would be kept.
    for (QTextFrame* frame : text->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            ranges = table;
    ASSERT_NE(ranges, nullptr);
    EXPECT_EQ(ranges->rows(), 6);
    EXPECT_EQ(ranges->columns(), 3);
    // Row 0 is the heading, so this is the second column of the first group.
    EXPECT_EQ(ranges->cellAt(1, 1).firstCursorPosition().block().text(), QString::fromUtf8("0～9"));

    // A link to another topic shows it; a link of any other kind changes nothing.
    emit text->anchorClicked(QUrl(QStringLiteral("topic:7")));
    EXPECT_EQ(window.CurrentContext(), 7);
    emit text->anchorClicked(QUrl(QStringLiteral("https://example.org/")));
    // The web link already fails on its scheme. This one has the right scheme and a well-formed
    // number, so it gets as far as ShowTopic, whose lookup turns it down.
    emit text->anchorClicked(QUrl(QStringLiteral("topic:999")));
    EXPECT_EQ(window.CurrentContext(), 7);

    // Here the window moves the list: ShowTopic selects the row, and the signal this raises calls
    // ShowTopic again, which returns early because the topic is already current.
    window.ShowTopic(file.Topics[1].Context);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(title->text(), FromUtf8(file.Topics[1].Title));

    // A number the file does not hold leaves the window as it was.
    window.ShowTopic(999999);
    EXPECT_EQ(window.CurrentContext(), file.Topics[1].Context);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(title->text(), FromUtf8(file.Topics[1].Title));
}

TEST(RunHelpViewer, ShowsTheAskedTopicUntilItsWindowCloses)
{
    QString title;
    WhenShown<HelpWindow> close([&](HelpWindow* window) {
        // Read before closing, since the window is a local of RunHelpViewer and no longer exists
        // once that returns.
        title = window->findChild<QLabel*>("TitleLabel")->text();
        // Closing the last visible window ends the application's event loop, which lets
        // RunHelpViewer return.
        window->close();
    });
    EXPECT_EQ(RunHelpViewer({"qfhelp", QF_HELP_FILE, "1"}), HelpShown);
    EXPECT_TRUE(close.Seen);
    EXPECT_EQ(title, QString::fromUtf8("はじめに（目次）"));
}

// The owner's channel on standard input: a topic number shows that topic, and the channel's
// end closes the viewer.
TEST(RunHelpViewer, FollowsItsOwnersChannelAndEndsWithIt)
{
    // ends[0] is the owner's side; ends[1] becomes the viewer's standard input.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int savedStdin = dup(STDIN_FILENO);
    dup2(ends[1], STDIN_FILENO);
    // Standard input now refers to the same socket, so this second descriptor is no longer needed.
    close(ends[1]);

    int shownAtEnd = 0;
    bool watchdog = false;
    QTimer poll;
    WhenShown<HelpWindow> owner([&](HelpWindow* window) {
        // The newline completes the message, as the channel is read line by line. A failed ASSERT
        // here leaves only the lambda, not the test.
        ASSERT_EQ(write(ends[0], "4\n", 2), 2);
        // window is captured by value because it is a parameter of the outer lambda, which has
        // returned by the time the timer fires.
        QObject::connect(&poll, &QTimer::timeout, [&, window] {
            // The channel is closed only after topic 4 has arrived, so the viewer goes from topic
            // 1 to topic 4 and then to its end. Setting ends[0] to -1 keeps later ticks from
            // closing the descriptor again.
            if (window->CurrentContext() == 4 && ends[0] >= 0) {
                shownAtEnd = window->CurrentContext();
                close(ends[0]);
                ends[0] = -1;
            }
        });
        poll.start(10);
    });
    QTimer::singleShot(10000, [&] {
        watchdog = true;
        QApplication::closeAllWindows();
    });
    EXPECT_EQ(RunHelpViewer({"qfhelp", "--owner", QF_HELP_FILE, "1"}), HelpShown);
    EXPECT_TRUE(owner.Seen);
    EXPECT_EQ(shownAtEnd, 4);
    EXPECT_FALSE(watchdog) << "the viewer outlived its owner's channel";

    // Gives the process its former standard input back for whatever runs next.
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    if (ends[0] >= 0)
        close(ends[0]);
}

TEST(RunHelpViewer, ReportsFailuresInAMessageBoxAndExitsNonZero)
{
    const QString caption = QString::fromUtf8("草原覇王記 改造プログラム ヘルプ");
    const QString missing = QStringLiteral("/nonexistent/qfedit.HLP");

    Shown shown = RunAndAnswer({"qfhelp", missing, "1"}, HelpFailed);
    EXPECT_EQ(shown.caption, caption);
    EXPECT_EQ(shown.text,
              QString::fromUtf8("ヘルプファイル「/nonexistent/qfedit.HLP」が見つかりません。"));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);

    // 999 is a valid number, so the file is read and parsed before the lookup fails.
    shown = RunAndAnswer({"qfhelp", QF_HELP_FILE, "999"}, HelpFailed);
    EXPECT_EQ(shown.text, QString::fromUtf8("ヘルプファイル「") + QF_HELP_FILE +
                              QString::fromUtf8("」にはトピック 999 がありません。"));

    // The argument count is checked before any file is opened, and a wrong count has an exit code
    // of its own.
    shown = RunAndAnswer({"qfhelp", QF_HELP_FILE}, HelpUsage);
    EXPECT_EQ(shown.caption, caption);
    EXPECT_EQ(shown.text, QString::fromUtf8("使い方：qfhelp ヘルプファイル トピック番号"));
}

int main(int argc, char** argv)
{
    // Must come before any test, as widgets cannot be created without it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
