/*
 * Converts the wide arguments to UTF-8 and runs main on two streams whose buffers gather bytes in
 * Pending. Bytes leave through WriteOut: from overflow once FlushAt is reached, from sync at a
 * flush, and from the destructor for the rest. WriteOut holds back a cut character until its
 * remaining bytes arrive, except at the end.
 */
#include "console_win32.h"
#include "console.h"
#include "utf16/utf16.h"

#include <ostream>

namespace qfsave {
namespace {

constexpr size_t FlushAt = 4096;

// The length of text's front that holds only whole UTF-8 characters: a lead byte near the end
// whose continuation bytes have not come yet stays back.
size_t WholeCharacters(const std::string& text)
{
    const size_t n = text.size();
    // Three bytes back suffice, as a character has at most four. With E3 81 at the end, back 2
    // finds E3, whose length 3 exceeds 2, so both bytes wait.
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(text[n - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

bool WriteAll(HANDLE handle, const char* data, size_t size)
{
    // WriteFile may take only part of a chunk; zero bytes written counts as failure, or the loop
    // might not end.
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 1u << 20 ? 1u << 20 : static_cast<DWORD>(size);
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

std::string Utf8FromWide(const wchar_t* text) { return Narrow(text, wcslen(text)); }

TWin32Output::TWin32Output(HANDLE handle) : Handle(handle)
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which tells it from a file or pipe.
    Console = GetConsoleMode(handle, &mode) != 0;
}

TWin32Output::~TWin32Output() { WriteOut(true); }

TWin32Output::int_type TWin32Output::overflow(int_type c)
{
    // No put area is set, so each byte comes through here; eof carries none and merely reports
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    Pending += traits_type::to_char_type(c);
    if (Pending.size() >= FlushAt && !WriteOut(false))
        return traits_type::eof();
    return c;
}

int TWin32Output::sync() { return WriteOut(false) ? 0 : -1; }

// whole: at the end, a cut character goes out too (as U+FFFD on a console).
bool TWin32Output::WriteOut(bool whole)
{
    const size_t ready = whole ? Pending.size() : WholeCharacters(Pending);
    const std::string text = Pending.substr(0, ready);
    // Removed before the write, so a failed write drops this text instead of sending it again.
    Pending.erase(0, ready);
    if (text.empty())
        return true;
    if (Console) {
        const std::wstring wide = Wide(text);
        DWORD written = 0;
        return WriteConsoleW(Handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return WriteAll(Handle, lines.data(), lines.size());
}

} // namespace qfsave

int qfsave::RunWithConsole(int argc, wchar_t** argv, TMain main)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8FromWide(argv[i]));
    // Declared before the streams, so the buffers outlive them and write their remainder after
    // main returns.
    TWin32Output outBuffer(GetStdHandle(STD_OUTPUT_HANDLE)),
        errBuffer(GetStdHandle(STD_ERROR_HANDLE));
    std::ostream out(&outBuffer), err(&errBuffer);
    err << std::unitbuf; // an error shows at once, as std::cerr's does
    return main(args, out, err);
}
