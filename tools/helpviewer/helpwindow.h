// The help viewer's window. helpfile.h reads and checks the file; this window lists its topics
// on the left and shows the chosen topic's title and its Markdown text on the right. The editor
// starts the viewer as a process of its own and goes on at once, so every failure is the viewer's
// to report.
#pragma once

#include "helpviewer/helpfile.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QTextBrowser;

class HelpWindow : public QWidget {
public:
    // `context` must be a topic of `file`.
    HelpWindow(HelpFile file, int context, QWidget* parent = nullptr);

    // Shows the topic with this context number; an unknown number changes nothing.
    void ShowTopic(int context);
    int CurrentContext() const { return Current; }

private:
    HelpFile File;
    int Current = 0;
    QListWidget* TopicList;
    QLabel* TitleLabel;
    QTextBrowser* TextView;
};

// The window title and the caption of the viewer's message boxes.
extern const char* const HelpViewerCaption;

// Exit codes of the viewer.
enum HelpViewerExit { HelpShown = 0, HelpFailed = 1, HelpUsage = 2 };

// Runs the viewer for `arguments` (the program, optionally "--owner", the help file, the context
// number): shows the topic and returns HelpShown when its window has closed, or shows the
// failure in a message box and returns HelpFailed (or HelpUsage for a wrong number of
// arguments). With "--owner" standard input is the owner's channel: a line with a topic number
// shows that topic in front, and the end of the input ends the viewer.
int RunHelpViewer(QStringList arguments);
