// The Qt application, the one funnel every handler of the layer is called through, and the
// modal runs. It lies below the controls and the forms: what it needs of the application
// object (the exception display) is put in place by that object.
#include "vcl/qtprivate.h"

#include "qtkit/japanese.h"
#include "vcl/keyrepeat.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

namespace {

// Counts every box, dialog and modal window shown, so that a mouse press whose focus move
// led to one (an exit check's message) can be told apart from an ordinary press.
int gModalCount = 0;
int gPressMark = -1;

void (*gExceptionDisplay)(const std::exception& e) = nullptr;

class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // The backstop of the funnel: whatever escapes a dispatch the layer did not wrap is shown
    // here instead of ending the event loop.
    bool notify(QObject* receiver, QEvent* e) override
    {
        const int savedMark = gPressMark;
        if (e->type() == QEvent::MouseButtonPress && e->spontaneous() && receiver->isWidgetType())
            gPressMark = gModalCount;
        const TKeyDelivery keys(receiver, e);
        bool result = true;
        try {
            result = QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            gExceptionDisplay(ex);
        }
        gPressMark = savedMark;
        return result;
    }
};

// Sees a mouse press after Qt has moved the focus for it. When that focus move ran an exit
// check that showed a box, the press is dropped, as the original system drops the click
// whose capture the box took: the button never acts on the value that was just refused.
// It also keeps the auto-repeat of Return and Enter from every widget (below).
class TPressFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && e->spontaneous() && watched->isWidgetType() &&
            gPressMark >= 0 && gPressMark != gModalCount) {
            gPressMark = gModalCount;
            return true;
        }
        return e->type() == QEvent::KeyPress && watched->isWidgetType() &&
               RepeatedReturn(static_cast<QKeyEvent*>(e));
    }

private:
    // Return and Enter press the focused button, in the windows and in the boxes, on the key
    // press and never on its auto-repeat: a held key, or the Return whose press a box or a
    // window opened by it took, presses nothing more, and a box is not answered by the repeat
    // of the key that opened it.
    static bool RepeatedReturn(const QKeyEvent* e)
    {
        return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && IsRepeatedPress(e);
    }
};

} // namespace

QApplication* QtApplication()
{
    static QApplication* app = nullptr;
    if (app)
        return app;
    static AnsiString path = ProgramPath();
    static int argc = 1;
    static char* argv[] = {path.data(), nullptr};
    app = new TQtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetUpJapanese(*app);
    CacheStylePictures();
    app->installEventFilter(new TPressFilter);
    WatchKeyRepeats(app);
    return app;
}

namespace {
int gNoEvents = 0;
}

TNoEvents::TNoEvents() { ++gNoEvents; }
TNoEvents::~TNoEvents() { --gNoEvents; }

void CallEvent(const std::function<void()>& call)
{
    if (gNoEvents > 0)
        return;
    try {
        call();
    } catch (const std::exception& e) {
        gExceptionDisplay(e);
    }
}

int RunModal(const std::function<int()>& run)
{
    const QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();
    ++gModalCount;
    const int result = run();
    if (active && active->isVisible()) {
        active->activateWindow();
        if (focus && focus->window() == active)
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return result;
}

void CountModalRun() { ++gModalCount; }

void SetExceptionDisplay(void (*display)(const std::exception& e)) { gExceptionDisplay = display; }
