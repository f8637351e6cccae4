// Hands the pieces of the owner's channel (helplink/ownerlink.h) to the GUI thread as they
// come, and an empty piece at the channel's end. The system's part: ownerwatch_posix.cpp (a
// socket notifier on standard input) and ownerwatch_win32.cpp (a thread of its own waiting in
// the read, since Windows has no notifier for a pipe).
#pragma once

#include <functional>
#include <memory>
#include <string>

class TOwnerWatch {
public:
    explicit TOwnerWatch(std::function<void(const std::string& piece)> take);
    ~TOwnerWatch();
    TOwnerWatch(const TOwnerWatch&) = delete;
    TOwnerWatch& operator=(const TOwnerWatch&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> F;
};
