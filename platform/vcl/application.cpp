// TApplication: the program's title and icon, its main loop, and the way out of it:
// Terminate (which closing the main form calls) ends every modal loop and then the main one.
#include "rtl/appdoor.h"
#include "rtl/filenames.h"
#include "vcl/doorwatch.h"
#include "vcl/forms.h"
#include "vcl/qtprivate.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cctype>

namespace {

// The loop of Application->Run while it runs. The layer runs its own loops rather than
// QApplication::exec, whose exit would make every later loop (a test's next window) return
// at once.
QEventLoop* gMainLoop = nullptr;

} // namespace

TApplication::TApplication() : TComponent(nullptr)
{
    SetExceptionDisplay([](const std::exception& e) { Application->ShowException(e); });
}

TApplication::~TApplication() = default;

AnsiString TApplication::GetExeName() const { return ProgramPath(); }

AnsiString TApplication::GetTitle() const
{
    if (!FTitle.empty())
        return FTitle;
    // The program file's name without folder and extension, every character after the
    // first in lower case (the name rule of the system the program comes from).
    AnsiString name = ExtractFileName(ExeName);
    name = name.substr(0, name.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

void TApplication::SetTitle(const AnsiString& v)
{
    FTitle = v;
    QtApplication()->setApplicationDisplayName(QStr(v));
}

void TApplication::Initialize() { QtApplication(); }

void TApplication::SetIcon(const AnsiString& v)
{
    const QString path = QStringLiteral(":/") + QStr(v);
    if (!QFile::exists(path))
        throw Exception("no icon " + v + " is built into the program");
    const QImage icon = ReadPng(path);
    if (icon.isNull())
        throw Exception("the icon " + v + " is no PNG");
    FIcon = v;
    QtApplication()->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

void TApplication::Run()
{
    QtApplication();
    if (MainForm && !FTerminated) {
        MainForm->Show();
        QEventLoop loop;
        gMainLoop = &loop;
        loop.exec();
        gMainLoop = nullptr;
    }
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
}

void RestartApplication()
{
    Application->FTerminated = false;
    Application->MainForm = nullptr;
}

void TApplication::Terminate()
{
    FTerminated = true;
    QuitModalLoops();
    if (gMainLoop)
        gMainLoop->quit();
}

void TApplication::AnswerKnocks(TAppDoor door)
{
    if (door == NoAppDoor)
        return;
    // The watch lives with the Qt application and closes the door when it goes.
    WatchAppDoor(door, QtApplication(),
                 [this, door] { TakeKnock(door, [this] { BringToFront(); }); });
}

void TApplication::BringToFront()
{
    QWidget* top = QApplication::activeModalWidget();
    if (!top && MainForm)
        top = WidgetOf(MainForm);
    if (!top || !top->isVisible())
        return;
    if (top->isMinimized())
        top->showNormal();
    top->raise();
    top->activateWindow();
}

void TApplication::Idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

TApplication* Application = new TApplication;
