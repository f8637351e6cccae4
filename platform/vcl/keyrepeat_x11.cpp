// The X server sends a held key's repeats as presses that Qt marks as a repeat only when it has
// read the release before them, and a key released over a window that a box blocks never
// reaches the program's widgets: the keys' own times tell the repeats here.
#include "vcl/keyrepeat.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <map>

namespace {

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

void NoteKey(QObject* receiver, QEvent* e)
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

} // namespace

void WatchKeyRepeats(QApplication* app)
{
    static TReleaseWatch releases;
    app->installNativeEventFilter(&releases);
}

TKeyDelivery::TKeyDelivery(QObject* receiver, QEvent* e) : FSavedRepeats(gPressRepeats)
{
    NoteKey(receiver, e);
}

TKeyDelivery::~TKeyDelivery() { gPressRepeats = FSavedRepeats; }

bool IsRepeatedPress(const QKeyEvent* e) { return e->isAutoRepeat() || gPressRepeats; }
