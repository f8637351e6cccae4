#include "rtl/appdoor.h"

#include "rtl/appdoorsystem.h"
#include "rtl/applock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The door's address, for a bind or a connect while it lives. A socket's path has room for
// 107 bytes: a longer one is reached through the folder opened on its own, as
// /proc/self/fd/N/AppMutex.door.
class TDoorAddress {
public:
    TDoorAddress()
    {
        const AnsiString path = AppDoorPath();
        FAddress.sun_family = AF_UNIX;
        AnsiString reach = path;
        if (path.size() >= sizeof FAddress.sun_path) {
            const size_t slash = path.find_last_of('/');
            FFolder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (FFolder < 0)
                return;
            reach = "/proc/self/fd/" + IntToStr(FFolder) + path.substr(slash);
        }
        if (reach.size() >= sizeof FAddress.sun_path)
            return;
        std::memcpy(FAddress.sun_path, reach.c_str(), reach.size() + 1);
        FOk = true;
    }
    ~TDoorAddress()
    {
        if (FFolder >= 0)
            close(FFolder);
    }
    TDoorAddress(const TDoorAddress&) = delete;
    TDoorAddress& operator=(const TDoorAddress&) = delete;

    bool Ok() const { return FOk; }
    const char* Path() const { return FAddress.sun_path; }
    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&FAddress); }
    socklen_t Size() const { return sizeof FAddress; }

private:
    sockaddr_un FAddress{};
    int FFolder = -1;
    bool FOk = false;
};

bool SameUser(int peer)
{
    ucred who{};
    socklen_t size = sizeof who;
    return getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == getuid();
}

// A socket's bytes; a send never waits, since a socket's buffer takes a line at once.
class TSocketLine : public TDoorLine {
public:
    explicit TSocketLine(int fd) : FFd(fd) {}
    size_t Read(char* data, size_t size, int ms) override
    {
        for (;;) {
            pollfd p{FFd, POLLIN, 0};
            const int ready = poll(&p, 1, ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return 0;
            const ssize_t n = recv(FFd, data, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    bool Write(const char* data, size_t size, int) override
    {
        return send(FFd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
    }

private:
    int FFd;
};

} // namespace

AnsiString AppDoorPath() { return AppLockPath() + ".door"; }

TAppDoor OpenAppDoor()
{
    const TDoorAddress address;
    if (!address.Ok())
        return NoAppDoor;
    const int door = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (door < 0)
        return NoAppDoor;
    // What stands at the name is what a copy that ended left there: the lock is this
    // copy's, and the folder is this user's alone.
    unlink(address.Path());
    if (bind(door, address.Address(), address.Size()) != 0 || chmod(address.Path(), 0600) != 0 ||
        listen(door, 4) != 0) {
        close(door);
        return NoAppDoor;
    }
    return door;
}

void CloseAppDoor(TAppDoor door)
{
    if (door != NoAppDoor)
        close(static_cast<int>(door));
}

bool TakeKnock(TAppDoor door, const std::function<void()>& answer)
{
    const int peer = accept4(static_cast<int>(door), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return false;
    TSocketLine line(peer);
    const bool knock = SameUser(peer) && AnswerKnock(line, answer);
    close(peer);
    return knock;
}

bool KnockOnAppDoor()
{
    const TDoorAddress address;
    if (!address.Ok())
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    TSocketLine line(fd);
    const bool answered = connect(fd, address.Address(), address.Size()) == 0 && Knock(line);
    close(fd);
    return answered;
}
