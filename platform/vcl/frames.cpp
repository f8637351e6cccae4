// Window frames as the window manager draws them: where a window's frame stands, and the
// boxes kept centred in theirs.
#include "vcl/qtprivate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

// The frame margins the window system reports now. QWidget's frameGeometry() keeps the
// margins it read when the window last moved or changed size on the screen, so it misses a
// frame drawn around a window that stays where it stood (openbox frames a window so, its
// inside unmoved) whenever the window manager is slower than that first report.
QMargins MarginsOf(const QWidget* w)
{
    const QWindow* h = w->windowHandle();
    return h && w->isVisible() ? h->frameMargins() : QMargins();
}

QRect FrameOf(const QWidget* w) { return w->geometry().marginsAdded(MarginsOf(w)); }

// Puts the top-left corner of the window's frame at p, by the frame reported now.
void MoveFrame(QWidget* w, const QPoint& p)
{
    if (!w->isVisible()) {
        w->move(p);
        return;
    }
    const QMargins m = MarginsOf(w);
    w->setGeometry(QRect(p + QPoint(m.left(), m.top()), w->size()));
}

namespace {

// Keeps a box centred in its frame: the frame's margins are reported some time after the
// show (late on a busy machine), and no event of the box tells of it, so until the box has
// stood centred in a frame it is looked at on each of its events and on a short timer, and
// put at the centre wherever it stands. After that only its events are looked at: a box
// that still stands where it was put is centred again when it changes its size (its text
// laid out late) or is reported elsewhere (a window manager's late answer); one that stands
// anywhere else the player moved, and it stays where it was put. A box that no window
// manager frames is kept centred while it is up: nothing draws a title bar to drag it by.
class TCentreFilter : public QObject {
public:
    explicit TCentreFilter(QWidget* box) : QObject(box), FBox(box)
    {
        FTimer.setInterval(kFrameLookMs);
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show && !FFramed)
            FTimer.start();
        if (e->type() == QEvent::Hide)
            FTimer.stop();
        if (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize ||
            e->type() == QEvent::Paint || e->type() == QEvent::WindowActivate)
            Look();
        return false;
    }

private:
    void Look()
    {
        if (FMoved)
            return;
        const QPoint at = FBox->geometry().topLeft();
        if (FFramed && std::find(FPut.begin(), FPut.end(), at) == FPut.end()) {
            FMoved = true;
            return;
        }
        const QMargins m = MarginsOf(FBox);
        const QPoint target = ScreenCentre(FBox->size().grownBy(m));
        if (FrameOf(FBox).topLeft() != target) {
            MoveFrame(FBox, target);
            FPut.push_back(FBox->geometry().topLeft());
        } else if (!m.isNull() && !FFramed) {
            FFramed = true;
            FTimer.stop();
            FPut.push_back(at);
        }
    }

    QWidget* FBox;
    QTimer FTimer;
    std::vector<QPoint> FPut; // where the box was put, its inside's top-left corner
    bool FFramed = false;     // it has stood centred in its frame
    bool FMoved = false;      // the player moved it
};

} // namespace

QPoint ScreenCentre(const QSize& outer)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint(screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
                  screen.y() + std::max(0, (screen.height() - outer.height()) / 2));
}

void CentreWhenFramed(QWidget* box) { box->installEventFilter(new TCentreFilter(box)); }
