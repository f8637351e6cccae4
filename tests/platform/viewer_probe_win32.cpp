// A stand-in help viewer for test_viewerlink on Windows, on the viewer's side of the link: records
// its start ("<process id> <arguments>") in `starts` beside the help file it is given, each line
// its owner sends in `lines`, and its end (the channel's end) in `ended`.
#include "helplink/ownerlink.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void Append(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::app | std::ios::binary) << text;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    const fs::path dir = fs::path(argv[2]).parent_path();
    const std::string pid = std::to_string(GetCurrentProcessId());
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += " " + fs::path(argv[i]).u8string();
    Append(dir / "starts", pid + arguments + "\n");
    TOwnerLines lines;
    char piece[64];
    for (size_t n; (n = ReadFromOwner(piece, sizeof piece)) > 0;)
        for (const std::string& line : lines.Take(piece, n))
            Append(dir / "lines", line + "\n");
    Append(dir / "ended", pid + "\n");
    return 0;
}
