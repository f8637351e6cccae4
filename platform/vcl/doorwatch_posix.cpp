/*
 * Hangs a read notifier for the door's descriptor on `owner`; it fires again until `knocked` takes
 * what waits.
 */
#include "vcl/doorwatch.h"

#include <QSocketNotifier>

void WatchAppDoor(TAppDoor door, QObject* owner, const std::function<void()>& knocked)
{
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(door), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, knocked);
    QObject::connect(notifier, &QObject::destroyed, [door] { CloseAppDoor(door); });
}
