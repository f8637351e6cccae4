// The system's part of the door (rtl/appdoor.h), for rtl alone: appdoor_posix.cpp and
// appdoor_win32.cpp each open the door, take a connection and check who is on its far side,
// then hand it to appdoor.cpp as a TDoorLine, which says and checks the knock and its answer the
// same way on every system.
#pragma once

#include <cstddef>
#include <functional>

// A connection through the door, as its system moves the bytes.
class TDoorLine {
public:
    virtual ~TDoorLine() = default;
    // Reads at most `size` bytes, waiting ms at most; how many came, 0 when the far side has
    // closed, the read failed or the time is up.
    virtual size_t Read(char* data, size_t size, int ms) = 0;
    // Writes all `size` bytes within ms; false when they did not all go.
    virtual bool Write(const char* data, size_t size, int ms) = 0;
};

// The running copy's side of a connection from this user: reads what the far side says (a
// moment at most, a few bytes at most); when that is the knock's line, calls `answer` and then
// writes the answer. Whether it was the knock.
bool AnswerKnock(TDoorLine& line, const std::function<void()>& answer);

// The later start's side: says the knock and waits (a second at most) for the answer; whether
// it came.
bool Knock(TDoorLine& line);
