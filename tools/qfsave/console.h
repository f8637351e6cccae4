// qfsave's text at the edge of the process. Inside, every word and every line is UTF-8; the
// entry point hands its arguments to RunWithConsole, which gives the program the arguments as
// UTF-8 and the two streams through which the text reaches the user: on POSIX the bytes as they
// are (console_posix.cpp); on Windows (console_win32.cpp) UTF-16 through WriteConsoleW on a
// console, whatever its code page, and UTF-8 with CRLF line ends into a file or a pipe, as
// Windows' own tools read text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qfsave {

#ifdef _WIN32
using TArgChar = wchar_t; // wmain, linked with -municode: no code page stands between
#else
using TArgChar = char;
#endif

// The program: its arguments after the program name, and its output and error streams.
using TMain = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs main with argv's words after the program name; returns main's exit code.
int RunWithConsole(int argc, TArgChar** argv, TMain main);

} // namespace qfsave
