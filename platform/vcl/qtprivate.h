// The Qt side of the layer, shared by its .cpp files and by the test helpers; no header of
// the forms includes it. What it declares lives with the unit it belongs to: the Qt
// application, the funnel and the modal runs in events.cpp, the widget lookup in
// controls.cpp, fonts and colours in graphics.cpp, window frames and the centred boxes in
// frames.cpp, the real boxes in dialogs.cpp, the modal forms in forms.cpp.
#pragma once

#include "vcl/graphics.h"
#include "vcl/programpath.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

class QApplication;
class TControl;
class TDialogs;
class TForm;

struct TControlPrivate {
    explicit TControlPrivate(QWidget* widget) : Widget(widget) {}
    virtual ~TControlPrivate();
    QPointer<QWidget> Widget;
    TControl* Control = nullptr;
    // The controls whose Parent this control is, in creation order.
    std::vector<TControl*> Children;
};

struct TCanvasBitmap {
    QImage Image;
};

inline QString QStr(const AnsiString& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
inline AnsiString AStr(const QString& s) { return s.toStdString(); }

QWidget* WidgetOf(const TControl* c);
// The control a widget stands for, or nullptr.
TControl* ControlOf(const QWidget* w);

// Creates the Qt application on first use (the program's very first box may come before
// Application->Initialize, as the refusal of a second copy does).
QApplication* QtApplication();

// The one way the layer calls a handler: an exception that escapes it is shown with the
// exception display and goes no further.
void CallEvent(const std::function<void()>& call);

// The exception display the funnel hands an escaping error to. The application object puts
// its own in place when it is made: the funnel lies below the forms and knows no application.
void SetExceptionDisplay(void (*display)(const std::exception& e));

// While one lives, CallEvent calls nothing: a window being destroyed sends Qt signals (focus
// out, editing finished) whose handlers would run on a half-destroyed form.
struct TNoEvents {
    TNoEvents();
    ~TNoEvents();
    TNoEvents(const TNoEvents&) = delete;
    TNoEvents& operator=(const TNoEvents&) = delete;
};

QFont ToQFont(const TFont& font);
QColor ToQColor(TColor color, const QColor& systemDefault = QColor(Qt::black));

// A PNG built into the program, read by Qt's own PNG reader without the image plug-ins.
QImage ReadPng(const QString& path);
// Puts the pictures that the style loads from its files into the pixmap cache beforehand.
void CacheStylePictures();

// Runs a modal Qt dialog: returns what run() returns, then activates again the window that
// was active before and gives the focus back to its control, so that focus and exit
// notifications go on as before the box (a bare X server or the offscreen platform would
// otherwise leave no window active).
int RunModal(const std::function<int()>& run);

// The frame margins the window system reports now (none while the window is hidden or not yet
// framed), the outer rectangle by them, and a move that puts the frame's top-left corner at p.
QMargins MarginsOf(const QWidget* w);
QRect FrameOf(const QWidget* w);
void MoveFrame(QWidget* w, const QPoint& p);
// How often a window that waits for its frame looks at it: the frame comes with no event.
constexpr int kFrameLookMs = 50;

// The top-left corner that centres an outer rectangle of this size on the primary screen, as
// poScreenCenter and the system's boxes place their windows; never left of or above it.
QPoint ScreenCentre(const QSize& outer);
// Centres a box that is about to be shown by its outer rectangle: once more when the window
// manager has framed it, since only then is the frame's size known (the first box of a run,
// before any window was framed, would otherwise stand low by the title bar's height).
void CentreWhenFramed(QWidget* box);
// Counts a box or the open dialog as a modal run, whoever answers it, so that a mouse press
// whose focus move led to one can be told apart from an ordinary press.
void CountModalRun();

// The real message boxes and open dialog, on Qt.
TDialogs& QtDialogs();

// The modal TForm on top, or nullptr.
TForm* TopModalForm();
// Ends the nested loop of every modal form (Application->Terminate).
void QuitModalLoops();
// Lets the application run again after Terminate, for a program that closes main windows
// one after another (the form tests).
void RestartApplication();
