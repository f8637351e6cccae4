// Windows marks each repeat of a held key by the key's state before the message, and Qt passes
// the mark on as isAutoRepeat, a press that a box's window took included. Under Wine that state
// is the last one Wine saw: a release that reaches no window of the program (the open dialog that
// the press of Return closed gets it no more) leaves the key down there, and the next press of
// that key would be marked a repeat. A held key repeats within a second of its last press (the
// keyboard's delay, then its rate), as the presses delivered to the program's widgets show; a
// press marked a repeat more than a second after the last one of its key is a new one, as the X
// side (keyrepeat_x11.cpp) takes it too.
#include "vcl/keyrepeat.h"

#include <QKeyEvent>

#include <map>

namespace {

// The time of each key's last press delivered to a widget (the message's time, so a busy
// program does not stretch the gaps), by its virtual key; and whether the press being
// delivered repeats its key.
std::map<quint32, quint64> gLastPress;
bool gPressRepeats = false;

} // namespace

void WatchKeyRepeats(QApplication*) {}

TKeyDelivery::TKeyDelivery(QObject* receiver, QEvent* e) : FSavedRepeats(gPressRepeats)
{
    if (e->type() != QEvent::KeyPress || !e->spontaneous() || !receiver->isWidgetType())
        return;
    const auto* key = static_cast<QKeyEvent*>(e);
    const auto last = gLastPress.find(key->nativeVirtualKey());
    gPressRepeats =
        key->isAutoRepeat() && last != gLastPress.end() && key->timestamp() - last->second < 1000;
    gLastPress[key->nativeVirtualKey()] = key->timestamp();
}

TKeyDelivery::~TKeyDelivery() { gPressRepeats = FSavedRepeats; }

bool IsRepeatedPress(const QKeyEvent*) { return gPressRepeats; }
