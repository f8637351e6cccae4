// The Qt application, the one funnel every handler of the layer is called through, and the
// modal runs. It lies below the controls and the forms: what it needs of the application
// object (the exception display) is put in place by that object.
#include "vcl/qtprivate.h"

#include "qtkit/japanese.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <climits>
#include <map>
#include <unistd.h>

namespace {

// Counts every box, dialog and modal window shown, so that a mouse press whose focus move
// led to one (an exit check's message) can be told apart from an ordinary press.
int gModalCount = 0;
int gPressMark = -1;

void (*gExceptionDisplay)(const std::exception& e) = nullptr;

// The keys down now, with the time of the last press of each (the window system's time of the
// key event, so a busy program does not stretch the gaps), by the presses and releases
// delivered to the program's widgets; and whether the press being delivered found its key
// down. A key released in another program's window never comes here: a press more than a
// second after the last one of its key is taken as new, well past the keyboard's delay before
// it repeats.
std::map<quint32, quint64> gHeldKeys;
// The time of each key's last release seen by the X server. A server that repeats a held key
// as a release and a press at one and the same time (Qt pairs them as a repeat only when both
// are already read) gives the repeat away by that time.
std::map<quint32, quint64> gReleasedAt;
bool gPressRepeats = false;

// A key by the window system's key code where there is one (so a release seen only by the
// window system below finds its press), else by Qt's key.
quint32 KeyOf(const QKeyEvent* key)
{
    return key->nativeScanCode() ? key->nativeScanCode() : static_cast<quint32>(key->key());
}

void TrackKeys(QObject* receiver, QEvent* e)
{
    const bool isKey = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
    if (!isKey || !e->spontaneous() || !receiver->isWidgetType())
        return;
    const auto* key = static_cast<QKeyEvent*>(e);
    if (e->type() == QEvent::KeyPress) {
        const auto held = gHeldKeys.find(KeyOf(key));
        const auto released = gReleasedAt.find(KeyOf(key));
        gPressRepeats = (held != gHeldKeys.end() && key->timestamp() - held->second < 1000) ||
                        (released != gReleasedAt.end() && released->second == key->timestamp());
        gHeldKeys[KeyOf(key)] = key->timestamp();
    } else if (!key->isAutoRepeat()) {
        gHeldKeys.erase(KeyOf(key));
    }
}

// A key released over a window that a box blocks never reaches a widget: Qt drops it. The
// press of Return that opened 「データを書き換えました。」 is released there, and without this
// the Return that closes the box a moment later would count as its repeat and be dropped. So
// the X server's releases are watched too, before Qt drops any.
class TReleaseWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_KEY_RELEASE) {
            const auto* release = static_cast<const xcb_key_release_event_t*>(message);
            gHeldKeys.erase(release->detail);
            gReleasedAt[release->detail] = release->time;
        }
        return false;
    }
};

class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // The backstop of the funnel: whatever escapes a dispatch the layer did not wrap is shown
    // here instead of ending the event loop.
    bool notify(QObject* receiver, QEvent* e) override
    {
        const int savedMark = gPressMark;
        const bool savedRepeats = gPressRepeats;
        if (e->type() == QEvent::MouseButtonPress && e->spontaneous() && receiver->isWidgetType())
            gPressMark = gModalCount;
        TrackKeys(receiver, e);
        bool result = true;
        try {
            result = QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            gExceptionDisplay(ex);
        }
        gPressMark = savedMark;
        gPressRepeats = savedRepeats;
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
        return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
               (e->isAutoRepeat() || gPressRepeats);
    }
};

} // namespace

AnsiString ProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? AnsiString(buf, static_cast<size_t>(n)) : AnsiString("qfedit");
}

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
    app->installEventFilter(new TPressFilter);
    static TReleaseWatch releases;
    app->installNativeEventFilter(&releases);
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
