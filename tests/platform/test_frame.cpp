// A box's place in a frame that the window manager draws late, on a real X server: the test
// starts its own Xvfb with no window manager and plays the manager's part itself, setting
// _NET_FRAME_EXTENTS on the box some time after the box is up, with no move and no size
// change (as openbox frames a box without moving its inside), and moving the box as a
// player's drag does. Where the box stands is read from the X server, not from Qt.
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/qtprivate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;
// left, right, top, bottom, as _NET_FRAME_EXTENTS lists them: openbox's box frame.
constexpr uint32_t kExtents[4] = {1, 1, 20, 1};
// A text laid out after the box settled: taller and wider than the one line.
const QString kTwoLines =
    QString::fromUtf8("すでに起動しています\nもう一行の、ずっと長い説明の文がここに入ります");

pid_t gServer = 0;
xcb_connection_t* gWm = nullptr; // the window manager's connection

xcb_atom_t Atom(const char* name)
{
    auto* r = xcb_intern_atom_reply(gWm, xcb_intern_atom(gWm, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(gWm)).data->root; }

// Xvfb on a free display, reported on a pipe once it accepts connections.
void StartServer()
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    gServer = fork();
    if (gServer == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen =
            std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    gWm = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(gWm), 0);
    // The manager says it reports frames, so that Qt reads them from the window.
    const xcb_atom_t supported = Atom("_NET_FRAME_EXTENTS");
    xcb_change_property(gWm, XCB_PROP_MODE_REPLACE, Root(), Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                        32, 1, &supported);
    free(xcb_get_input_focus_reply(gWm, xcb_get_input_focus(gWm), nullptr));
}

class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartServer(); }
    static void TearDownTestSuite()
    {
        if (gWm)
            xcb_disconnect(gWm);
        if (gServer > 0) {
            kill(gServer, SIGTERM);
            waitpid(gServer, nullptr, 0);
        }
    }
};

// Runs the events until done() or 10 s.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 10000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The inside's top-left corner on the screen, as the X server has it.
QPoint ServerPlace(xcb_window_t w)
{
    auto* r = xcb_translate_coordinates_reply(gWm, xcb_translate_coordinates(gWm, w, Root(), 0, 0),
                                              nullptr);
    const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
    free(r);
    return p;
}

bool Viewable(xcb_window_t w)
{
    auto* r = xcb_get_window_attributes_reply(gWm, xcb_get_window_attributes(gWm, w), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return viewable;
}

// The inside's top-left corner that centres the box's frame on the screen.
QPoint CentredInside(const QSize& inside)
{
    const int w = inside.width() + kExtents[0] + kExtents[1];
    const int h = inside.height() + kExtents[2] + kExtents[3];
    return QPoint((kScreenW - w) / 2 + kExtents[0], (kScreenH - h) / 2 + kExtents[2]);
}

// Shows the plain box; once it is up and painted, the manager frames it, then play(box, id)
// acts and the box is closed.
void WithFramedBox(const std::function<void(QMessageBox*, xcb_window_t)>& play)
{
    QTimer::singleShot(0, [play] {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitFor([&box] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && Viewable(box->winId());
        })) << "no box came up";
        const xcb_window_t id = box->winId();
        // The box has shown and been looked at in no frame; now the frame comes, silently.
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        xcb_change_property(gWm, XCB_PROP_MODE_REPLACE, id, Atom("_NET_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, kExtents);
        xcb_flush(gWm);
        play(box, id);
        box->accept();
    });
    ShowMessage("すでに起動しています");
}

TEST_F(FrameTest, ABoxFramedAfterItShowedStandsCentredInItsFrameAndAgainWhenItGrows)
{
    WithFramedBox([](QMessageBox* box, xcb_window_t id) {
        EXPECT_TRUE(WaitFor([&] { return ServerPlace(id) == CentredInside(box->size()); }))
            << "the box stands at " << ServerPlace(id).x() << "," << ServerPlace(id).y()
            << ", centred in its frame would be " << CentredInside(box->size()).x() << ","
            << CentredInside(box->size()).y();
        // Its text laid out again, two lines: taller and wider, centred again.
        const QSize before = box->size();
        box->setText(kTwoLines);
        EXPECT_TRUE(WaitFor([&] {
            return box->size() != before && ServerPlace(id) == CentredInside(box->size());
        })) << "the grown box is not centred again";
    });
}

TEST_F(FrameTest, ABoxThePlayerMovedStaysWhereItWasPut)
{
    WithFramedBox([](QMessageBox* box, xcb_window_t id) {
        ASSERT_TRUE(WaitFor([&] { return ServerPlace(id) == CentredInside(box->size()); }));
        // The drag: the manager moves the window and tells it where it now stands.
        const uint32_t to[2] = {100, 120};
        xcb_configure_window(gWm, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(gWm);
        ASSERT_TRUE(WaitFor([&] { return box->geometry().topLeft() == QPoint(100, 120); }));
        const QSize before = box->size();
        box->setText(kTwoLines);
        ASSERT_TRUE(WaitFor([&] { return box->size() != before; }));
        QApplication::processEvents(QEventLoop::AllEvents, 300);
        EXPECT_EQ(ServerPlace(id), QPoint(100, 120));
    });
}

class TDialogForm : public TForm {
public:
    explicit TDialogForm(TComponent* Owner) : TForm(Owner, "DialogForm") {}
};

// The first dialog-framed window of a run (the about box) is centred on a guess of no frame;
// framed later with no move, it is centred again in its frame, its inside kept at the size
// the layout asks for.
TEST_F(FrameTest, TheFirstDialogFramedFormIsCentredInAFrameThatCameLate)
{
    TDialogForm* form = NewForm<TDialogForm>(Application);
    form->Show();
    const xcb_window_t id = WidgetOf(form)->winId();
    ASSERT_TRUE(WaitFor([id] { return Viewable(id); }));
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    xcb_change_property(gWm, XCB_PROP_MODE_REPLACE, id, Atom("_NET_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, kExtents);
    xcb_flush(gWm);
    const QSize inside(344, 302);
    EXPECT_TRUE(WaitFor([id, inside] { return ServerPlace(id) == CentredInside(inside); }))
        << "the form stands at " << ServerPlace(id).x() << "," << ServerPlace(id).y()
        << ", centred in its frame would be " << CentredInside(inside).x() << ","
        << CentredInside(inside).y();
    EXPECT_EQ(WidgetOf(form)->size(), inside);
    delete form;
}

} // namespace
