// Windows tells each repeat of a held key by the key's state before the message, and Qt passes
// that on as isAutoRepeat, a press that a box's window took included; nothing more is watched.
#include "vcl/keyrepeat.h"

#include <QKeyEvent>

void WatchKeyRepeats(QApplication*) {}

TKeyDelivery::TKeyDelivery(QObject*, QEvent*) {}

TKeyDelivery::~TKeyDelivery() = default;

bool IsRepeatedPress(const QKeyEvent* e) { return e->isAutoRepeat(); }
