// The Windows side of qfsave's text (console.h), apart from wmain, so that its tests run it on
// files and pipes of their own.
#pragma once

#include <windows.h>

#include <streambuf>
#include <string>

namespace qfsave {

// A UTF-16 argument as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const wchar_t* text);

// UTF-8 text out to a handle, written at each flush: to a console as UTF-16 (a character cut by
// the buffer's end waits for its other bytes), to anything else as UTF-8 with each line end
// written CRLF. A failed write puts the stream in its bad state.
class TWin32Output : public std::streambuf {
public:
    explicit TWin32Output(HANDLE handle);
    ~TWin32Output() override;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool WriteOut(bool whole);

    HANDLE Handle;
    bool Console;
    std::string Pending;
};

} // namespace qfsave
