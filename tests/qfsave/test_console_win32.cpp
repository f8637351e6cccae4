// qfsave's text on Windows, run under Wine: UTF-16 arguments to UTF-8, and the output through a
// file, a pipe and a console as a Windows user's tools read it.
#include "console.h"
#include "console_win32.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

using qfsave::TWin32Output;
using qfsave::Utf8FromWide;

namespace {

std::string WithCrlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Long enough to cross the writer's buffer more than once, with three-byte characters cut by it.
std::string LongDump()
{
    std::string text;
    for (int i = 0; text.size() < 20000; ++i)
        text += "国" + std::to_string(i) + ",金銭=50,北原国,Ⅳ\n";
    return text;
}

std::string ReadAll(HANDLE handle)
{
    std::string data;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        data.append(buffer, got);
    return data;
}

} // namespace

TEST(Utf8FromWide, ArgumentsArriveAsUtf8)
{
    const struct {
        const wchar_t* wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"dump", "dump"},
        {L"金銭=50", "金銭=50"},
        {L"C:\\ゲーム\\セーブ\\User1.qf", "C:\\ゲーム\\セーブ\\User1.qf"},
        {L"\xD840\xDC0B", "\xF0\xA0\x80\x8B"}, // a surrogate pair: one character of four bytes
        {L"a\xD800"
         L"b",
         "a\xEF\xBF\xBD"
         "b"}, // an unpaired surrogate shows as U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
}

std::vector<std::string> Received;

int RecordArguments(const std::vector<std::string>& args, std::ostream&, std::ostream&)
{
    Received = args;
    return 7;
}

// wmain's words reach the program as UTF-8, the program's name left out, its exit code kept.
TEST(RunWithConsole, GivesTheProgramItsWordsAsUtf8)
{
    wchar_t program[] = L"qfsave.exe", command[] = L"set", path[] = L"C:\\セーブ\\User1.qf",
            value[] = L"金銭=50";
    wchar_t* argv[] = {program, command, path, value, nullptr};
    EXPECT_EQ(qfsave::RunWithConsole(4, argv, RecordArguments), 7);
    EXPECT_EQ(Received, (std::vector<std::string>{"set", "C:\\セーブ\\User1.qf", "金銭=50"}));
}

TEST(TWin32Output, FileGetsUtf8WithCrlf)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"qfs", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text = LongDump();
    {
        TWin32Output buffer(file);
        std::ostream out(&buffer);
        out << text << std::flush;
        EXPECT_TRUE(out);
    }
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(ReadAll(file), WithCrlf(text));
    CloseHandle(file);
    DeleteFileW(path);
}

TEST(TWin32Output, PipeGetsUtf8WithCrlf)
{
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    std::string got;
    std::thread reader([&] { got = ReadAll(readEnd); });
    const std::string text = LongDump();
    {
        TWin32Output buffer(writeEnd);
        std::ostream out(&buffer);
        out << text << std::flush;
        EXPECT_TRUE(out);
    }
    CloseHandle(writeEnd);
    reader.join();
    CloseHandle(readEnd);
    EXPECT_EQ(got, WithCrlf(text));
}

// A dump into a pipe whose reader has gone must not pass as written.
TEST(TWin32Output, FailedWriteIsReported)
{
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    TWin32Output buffer(writeEnd);
    std::ostream out(&buffer);
    out << "金銭=50\n" << std::flush;
    EXPECT_FALSE(out);
    CloseHandle(writeEnd);
}

// On a console the characters themselves arrive, whatever its code page: read back from the
// screen buffer, a line cut inside a character by a flush shows that character whole.
TEST(TWin32Output, ConsoleGetsTheCharacters)
{
    FreeConsole(); // a console of the test's own, never the one it was started from
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    HANDLE console =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &info));
    const COORD start = info.dwCursorPosition;
    {
        TWin32Output buffer(console);
        std::ostream out(&buffer);
        const std::string line = "金銭=50 北原国Ⅳ";
        out << line.substr(0, 2) << std::flush << line.substr(2) << std::flush;
        EXPECT_TRUE(out);
    }
    const std::wstring expected = L"金銭=50 北原国Ⅳ";
    std::wstring shown(64, L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()),
                                            start, &read));
    shown.resize(read);
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    CloseHandle(console);
    FreeConsole();
}
