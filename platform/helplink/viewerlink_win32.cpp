// The viewer started by CreateProcessW, its channel the write end of an anonymous pipe whose
// read end is its standard input. The editor's end is never inherited, so when the editor
// goes (ended in the Task Manager included, as the system closes a dead process's handles) the
// viewer's read fails with a broken pipe and it ends.
#include "helplink/viewerstart.h"

// The link's strings are UTF-8; the system's process calls take UTF-16 (Wide), so that a viewer
// or help file in a folder of any script starts whatever the ANSI code page.
#include "utf16/utf16.h"

#include <string>
#include <vector>

namespace {

HANDLE HandleOf(TViewerChannel channel) { return reinterpret_cast<HANDLE>(channel); }

// One argument of a command line as the C run-time and CommandLineToArgvW split it: in
// quotes, a quote escaped by a backslash, and the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Starts the viewer with `input` as its standard input and as the one handle it inherits: no
// other handle of the editor (the instance lock above all) may live on in the viewer.
bool Launch(const std::wstring& program, std::wstring commandLine, HANDLE input)
{
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return false;
    bool started = false;
    if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &input,
                                  sizeof input, nullptr, nullptr)) {
        STARTUPINFOEXW info{};
        info.StartupInfo.cb = sizeof info;
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = input;
        info.lpAttributeList = attributes;
        PROCESS_INFORMATION process{};
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &info.StartupInfo,
                                 &process) != 0;
        // The viewer runs by itself: nothing here waits for it.
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    DeleteProcThreadAttributeList(attributes);
    return started;
}

} // namespace

TViewerChannel StartViewer(const std::string& viewer, const std::string& file, int context)
{
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0))
        return NoViewerChannel;
    // A write never waits for the viewer: a full pipe fails it as a closed one does.
    DWORD mode = PIPE_NOWAIT;
    SetNamedPipeHandleState(write, &mode, nullptr, nullptr);
    const std::wstring program = Wide(viewer);
    const std::wstring commandLine =
        Quoted(program) + L" --owner " + Quoted(Wide(file)) + L" " + std::to_wstring(context);
    const bool started = SetHandleInformation(read, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
                         Launch(program, commandLine, read);
    CloseHandle(read);
    if (!started) {
        CloseHandle(write);
        return NoViewerChannel;
    }
    return reinterpret_cast<TViewerChannel>(write);
}

// A viewer that has ended leaves no reader: the write fails with a broken pipe.
bool SendToViewer(TViewerChannel channel, const std::string& line)
{
    DWORD written = 0;
    return WriteFile(HandleOf(channel), line.data(), static_cast<DWORD>(line.size()), &written,
                     nullptr) &&
           written == line.size();
}

void CloseViewerChannel(TViewerChannel channel) { CloseHandle(HandleOf(channel)); }
