// The owner's channel is a socket on standard input: a notifier tells when a piece is there.
#include "helpviewer/ownerwatch.h"

#include "helplink/ownerlink.h"

#include <QSocketNotifier>

#include <unistd.h>

struct TOwnerWatch::TState {
    QSocketNotifier Notifier{STDIN_FILENO, QSocketNotifier::Read};
};

TOwnerWatch::TOwnerWatch(std::function<void(const std::string& piece)> take)
    : F(std::make_unique<TState>())
{
    QObject::connect(&F->Notifier, &QSocketNotifier::activated, [this, take] {
        char chunk[256];
        const size_t n = ReadFromOwner(chunk, sizeof chunk);
        if (n == 0)
            F->Notifier.setEnabled(false);
        take(std::string(chunk, n));
    });
}

TOwnerWatch::~TOwnerWatch() = default;
