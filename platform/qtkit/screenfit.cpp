#include "qtkit/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect FitOnScreen(const QRect& outer, const QRect& area)
{
    const QSize size = outer.size().boundedTo(area.size());
    const int left =
        std::clamp(outer.left(), area.left(), area.left() + area.width() - size.width());
    const int top = std::clamp(outer.top(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(left, top), size);
}

QRect ScreenAreaOf(const QRect& outer)
{
    const QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : outer;
}

namespace {

// How often, and for how long at most, a window shown without a frame yet is looked at: the
// window manager frames it some time after the show, later on a busy machine, and no event of
// the window tells of it when the frame leaves the inside where it stood.
constexpr int kLookMs = 50;
constexpr int kLooks = 100;

// Looks at the window after its first show until its frame is known, then centres the frame on
// the screen, whole, once and goes: where the player moves the window afterwards is the
// player's. (It was centred before by its inside alone, the frame not known yet.)
class TWholeFilter : public QObject {
public:
    explicit TWholeFilter(QWidget* window) : QObject(window), FWindow(window)
    {
        FTimer.setInterval(kLookMs);
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            FTimer.start();
            Look();
        }
        return false;
    }

private:
    void Look()
    {
        const QWindow* handle = FWindow->windowHandle();
        const QMargins m = handle ? handle->frameMargins() : QMargins();
        if (m.isNull() && ++FLooks < kLooks)
            return;
        const QRect frame = FWindow->geometry().marginsAdded(m);
        const QRect area = ScreenAreaOf(frame);
        QRect centred(QPoint(), frame.size());
        centred.moveCenter(area.center());
        const QRect whole = FitOnScreen(centred, area);
        if (whole != frame)
            FWindow->setGeometry(whole.marginsRemoved(m));
        FTimer.stop();
        deleteLater();
    }

    QWidget* FWindow;
    QTimer FTimer;
    int FLooks = 0;
};

} // namespace

void OpenWhole(QWidget* window)
{
    const QRect area = ScreenAreaOf(QRect(window->pos(), window->size()));
    window->resize(window->size().boundedTo(area.size()));
    window->move(area.center() - QRect(QPoint(), window->size()).center());
    window->installEventFilter(new TWholeFilter(window));
}
