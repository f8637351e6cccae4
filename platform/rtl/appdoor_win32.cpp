#include "rtl/appdoor.h"

#include "rtl/appdoorsystem.h"
#include "rtl/win32user.h"

#include <sddl.h>

#include <string>

namespace {

// How long a knocker that has been answered may take to close its end.
constexpr DWORD kCloseWaitMs = 1000;
// How long a later start waits for a busy door, a knock being answered at it.
constexpr DWORD kBusyWaitMs = 1000;

// The one door of this process: a pipe of one instance and the overlapped connect whose event the
// event loop watches.
struct TDoor {
    HANDLE Pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED Connect{};
    bool Pending = false; // the connect waits, or has ended since the event was set
    DWORD AtOnce = 0;     // else the connect's own end: ERROR_PIPE_CONNECTED, or its failure
};
TDoor gDoor;

std::wstring PipeName() { return Wide(AppDoorPath()); }

// One read or write of the handle (opened overlapped) that ends within ms; false on a failure or
// when the time is up (what was started is cancelled then).
bool TransferWithin(HANDLE pipe, bool write, void* data, DWORD size, DWORD& done, DWORD ms)
{
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io.hEvent)
        return false;
    done = 0;
    const BOOL started = write ? WriteFile(pipe, data, size, nullptr, &io)
                               : ReadFile(pipe, data, size, nullptr, &io);
    bool ok = started || GetLastError() == ERROR_IO_PENDING;
    if (ok && !started && WaitForSingleObject(io.hEvent, ms) != WAIT_OBJECT_0)
        CancelIo(pipe);
    // Waits for the end of what was started, cancelled or not, before io goes.
    ok = ok && GetOverlappedResult(pipe, &io, &done, TRUE);
    CloseHandle(io.hEvent);
    return ok;
}

// Waits for the next knocker: the connect's event is set when one has reached the pipe.
void Listen()
{
    ResetEvent(gDoor.Connect.hEvent);
    const BOOL connected = ConnectNamedPipe(gDoor.Pipe, &gDoor.Connect);
    gDoor.AtOnce = connected ? ERROR_PIPE_CONNECTED : GetLastError();
    gDoor.Pending = gDoor.AtOnce == ERROR_IO_PENDING;
    if (!gDoor.Pending)
        SetEvent(gDoor.Connect.hEvent);
}

// A pipe's bytes (the handle opened overlapped), each read or write within its time.
class TPipeLine : public TDoorLine {
public:
    explicit TPipeLine(HANDLE pipe) : FPipe(pipe) {}
    size_t Read(char* data, size_t size, int ms) override
    {
        DWORD n = 0;
        return TransferWithin(FPipe, false, data, static_cast<DWORD>(size), n,
                              static_cast<DWORD>(ms))
                   ? n
                   : 0;
    }
    bool Write(const char* data, size_t size, int ms) override
    {
        DWORD n = 0;
        return TransferWithin(FPipe, true, const_cast<char*>(data), static_cast<DWORD>(size), n,
                              static_cast<DWORD>(ms)) &&
               n == size;
    }

private:
    HANDLE FPipe;
};

bool ClientOfThisUser(HANDLE pipe)
{
    ULONG client = 0;
    return GetNamedPipeClientProcessId(pipe, &client) && ProcessOfThisUser(client);
}

} // namespace

// Named after the user and the session: pipes have one namespace for the whole machine.
AnsiString AppDoorPath()
{
    const std::wstring name =
        L"\\\\.\\pipe\\qfedit." + ThisUserSid() + L"." + std::to_wstring(ThisSession()) + L".door";
    return Narrow(name.c_str(), name.size());
}

TAppDoor OpenAppDoor()
{
    if (gDoor.Pipe != INVALID_HANDLE_VALUE)
        return NoAppDoor;
    // Only this user may open the pipe (full access for the user's SID, nothing for anyone else),
    // and the first instance must be ours: a pipe of the name made by someone else first is no
    // door.
    const std::wstring sid = ThisUserSid();
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           (L"D:P(A;;GA;;;" + sid + L")").c_str(), SDDL_REVISION_1,
                           &security.lpSecurityDescriptor, nullptr))
        return NoAppDoor;
    const HANDLE pipe = CreateNamedPipeW(
        PipeName().c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0,
        &security);
    LocalFree(security.lpSecurityDescriptor);
    if (pipe == INVALID_HANDLE_VALUE)
        return NoAppDoor;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        CloseHandle(pipe);
        return NoAppDoor;
    }
    gDoor.Pipe = pipe;
    gDoor.Connect = {};
    gDoor.Connect.hEvent = event;
    Listen();
    return reinterpret_cast<TAppDoor>(event);
}

void CloseAppDoor(TAppDoor door)
{
    if (door == NoAppDoor || reinterpret_cast<HANDLE>(door) != gDoor.Connect.hEvent)
        return;
    if (gDoor.Pending) {
        CancelIo(gDoor.Pipe);
        DWORD ignored = 0;
        GetOverlappedResult(gDoor.Pipe, &gDoor.Connect, &ignored, TRUE);
    }
    CloseHandle(gDoor.Pipe);
    CloseHandle(gDoor.Connect.hEvent);
    gDoor = TDoor{};
}

bool TakeKnock(TAppDoor door, const std::function<void()>& answer)
{
    if (door == NoAppDoor || reinterpret_cast<HANDLE>(door) != gDoor.Connect.hEvent ||
        WaitForSingleObject(gDoor.Connect.hEvent, 0) != WAIT_OBJECT_0)
        return false;
    const HANDLE pipe = gDoor.Pipe;
    DWORD ignored = 0;
    // A connect that failed (the knocker went at once) still ends in a disconnect and a new wait.
    const bool connected = gDoor.Pending
                               ? GetOverlappedResult(pipe, &gDoor.Connect, &ignored, FALSE) != 0
                               : gDoor.AtOnce == ERROR_PIPE_CONNECTED;
    gDoor.Pending = false;
    TPipeLine line(pipe);
    const bool knock = connected && ClientOfThisUser(pipe) && AnswerKnock(line, answer);
    // The answer is taken before the pipe is let go: a disconnect drops what is unread, so the
    // knocker's close (its read ends in a broken pipe here) is waited for, a moment.
    if (knock) {
        char rest;
        line.Read(&rest, 1, kCloseWaitMs);
    }
    DisconnectNamedPipe(pipe);
    Listen();
    return knock;
}

bool KnockOnAppDoor()
{
    const std::wstring name = PipeName();
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // One instance: a knock being answered keeps the next one waiting for a moment.
    for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
        if (pipe == INVALID_HANDLE_VALUE &&
            (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), kBusyWaitMs)))
            return false;
    }
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    // The door's keeper must be this user's running copy; only then may it take the foreground.
    ULONG server = 0;
    bool answered = GetNamedPipeServerProcessId(pipe, &server) && ProcessOfThisUser(server);
    if (answered)
        AllowSetForegroundWindow(server);
    TPipeLine line(pipe);
    answered = answered && Knock(line);
    CloseHandle(pipe);
    return answered;
}
