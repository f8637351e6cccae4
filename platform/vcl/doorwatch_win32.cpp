#include "vcl/doorwatch.h"

#include <QWinEventNotifier>

#include <qt_windows.h>

void WatchAppDoor(TAppDoor door, QObject* owner, const std::function<void()>& knocked)
{
    // The event stays set until the knock is taken, which sets the watch for the next one.
    auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(door), owner);
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier, knocked);
    QObject::connect(notifier, &QObject::destroyed, [door] { CloseAppDoor(door); });
}
