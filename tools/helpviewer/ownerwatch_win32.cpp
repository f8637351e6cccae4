// The owner's channel is a pipe on standard input, which Windows cannot watch for the GUI
// thread: a thread of its own waits in the read and queues each piece to the GUI thread.
#include "helpviewer/ownerwatch.h"

#include "helplink/ownerlink.h"

#include <QObject>

#include <thread>

struct TOwnerWatch::TState {};

TOwnerWatch::TOwnerWatch(std::function<void(const std::string& piece)> take)
    : F(std::make_unique<TState>())
{
    // The thread cannot be stopped in its read, so it is left to end with the process, and
    // what it queues to goes with the process too: a piece that comes as the viewer closes
    // finds its receiver still there, and no event loop to run it.
    static QObject* const receiver = new QObject;
    std::thread([take] {
        size_t n;
        do {
            char chunk[256];
            n = ReadFromOwner(chunk, sizeof chunk);
            QMetaObject::invokeMethod(
                receiver, [take, piece = std::string(chunk, n)] { take(piece); },
                Qt::QueuedConnection);
        } while (n > 0);
    }).detach();
}

TOwnerWatch::~TOwnerWatch() = default;
