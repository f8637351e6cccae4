// Which key presses are a held key's auto-repeat, for the funnel of events.cpp. The window
// system's part: keyrepeat_x11.cpp, where the X server's repeats are told by the keys' times,
// and keyrepeat_win32.cpp, where Windows marks each repeat of a key itself and Qt passes the
// mark on as the event's isAutoRepeat, held to the time of the key's last press under Wine.
#pragma once

class QApplication;
class QEvent;
class QKeyEvent;
class QObject;

// Puts in place, once, what the window system's watch of the keys needs.
void WatchKeyRepeats(QApplication* app);

// Spans one delivery of an event through the funnel: notes the keys pressed and released, and
// tells, for the time of the delivery, whether the press delivered repeats its key.
class TKeyDelivery {
public:
    TKeyDelivery(QObject* receiver, QEvent* e);
    ~TKeyDelivery();
    TKeyDelivery(const TKeyDelivery&) = delete;
    TKeyDelivery& operator=(const TKeyDelivery&) = delete;

private:
    bool FSavedRepeats = false; // the outer delivery's, while a nested one runs
};

// Whether the key press `e` is the auto-repeat of a key held down.
bool IsRepeatedPress(const QKeyEvent* e);
