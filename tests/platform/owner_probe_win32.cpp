// A stand-in editor for test_viewerlink on Windows: `owner_probe VIEWER HELPFILE MARKER` holds
// MARKER open, inheritable and shared with no one, while it starts VIEWER for HELPFILE; then
// closes it, makes HELPFILE's "ready" beside it and waits to be ended.
#include "helplink/viewerlink.h"

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 4)
        return 2;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE marker =
        CreateFileW(argv[3], GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 3;
    const fs::path file(argv[2]);
    if (!ShowInViewer(fs::path(argv[1]).u8string(), file.u8string(), 1))
        return 4;
    CloseHandle(marker);
    std::ofstream(file.parent_path() / "ready", std::ios::binary) << "ready\n";
    Sleep(INFINITE);
    return 0;
}
