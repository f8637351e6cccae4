// What is said through the door, the same on every system.
#include "rtl/appdoorsystem.h"

#include <chrono>
#include <string>

namespace {

const char kKnock[] = "qfedit: to the front\n";
constexpr size_t kKnockSize = sizeof kKnock - 1;
const char kAnswer = '\n';

// How long a peer that has connected may take to say its knock, in all.
constexpr int kKnockWaitMs = 200;
// How long a later start waits for the running copy to answer; a copy that hangs is not
// waited for longer.
constexpr int kAnswerWaitMs = 1000;

// Reads the peer's bytes until a line has ended, more than a knock has come, the peer has
// closed, or the wait is over: a peer that trickles its bytes is held no longer than one
// that says nothing.
std::string ReadKnock(TDoorLine& line)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kKnockWaitMs);
    std::string got;
    char chunk[kKnockSize + 1];
    while (got.size() <= kKnockSize && got.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        const size_t n = line.Read(chunk, kKnockSize + 1 - got.size(), static_cast<int>(left));
        if (n == 0)
            break;
        got.append(chunk, n);
    }
    return got;
}

} // namespace

bool AnswerKnock(TDoorLine& line, const std::function<void()>& answer)
{
    if (ReadKnock(line) != kKnock)
        return false;
    answer();
    line.Write(&kAnswer, 1, kKnockWaitMs);
    return true;
}

bool Knock(TDoorLine& line)
{
    char reply = 0;
    return line.Write(kKnock, kKnockSize, kAnswerWaitMs) &&
           line.Read(&reply, 1, kAnswerWaitMs) == 1 && reply == kAnswer;
}
