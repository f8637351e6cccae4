#include "rtl/appdoor.h"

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

const char kKnock[] = "qfedit: to the front\n";
constexpr size_t kKnockSize = sizeof kKnock - 1;
const char kAnswer = '\n';

// How long a peer that has connected may take to write its knock.
constexpr int kKnockWaitMs = 200;
// How long a later start waits for the running copy to answer; a copy that hangs is not
// waited for longer.
constexpr int kAnswerWaitMs = 1000;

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

// Reads the peer's bytes until a line has ended, more than a knock has come, the peer has
// closed, or the wait is over.
std::string ReadKnock(int peer)
{
    std::string got;
    char chunk[kKnockSize + 1];
    while (got.size() <= kKnockSize && got.find('\n') == std::string::npos) {
        pollfd p{peer, POLLIN, 0};
        const int ready = poll(&p, 1, kKnockWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = recv(peer, chunk, kKnockSize + 1 - got.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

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
    const bool knock = SameUser(peer) && ReadKnock(peer) == kKnock;
    if (knock) {
        answer();
        send(peer, &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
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
    bool answered = connect(fd, address.Address(), address.Size()) == 0 &&
                    send(fd, kKnock, kKnockSize, MSG_NOSIGNAL) == static_cast<ssize_t>(kKnockSize);
    if (answered) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do
            ready = poll(&p, 1, kAnswerWaitMs);
        while (ready < 0 && errno == EINTR);
        char reply = 0;
        answered = ready == 1 && recv(fd, &reply, 1, MSG_DONTWAIT) == 1 && reply == kAnswer;
    }
    close(fd);
    return answered;
}
