#include "helplink/viewerlink.h"

#include "helplink/ownerlink.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The open channel of each help file's viewer. Only the GUI thread asks for help.
std::map<std::string, int>& Channels()
{
    static std::map<std::string, int> channels;
    return channels;
}

// A closed viewer has closed its end: the send fails (EPIPE, with no signal) and the caller
// starts a new one.
bool Send(int channel, int context)
{
    const std::string line = TopicLine(context);
    return send(channel, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(line.size());
}

int Start(const std::string& viewer, const std::string& file, int context)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    const std::string number = std::to_string(context);
    std::vector<char*> argv{const_cast<char*>(viewer.c_str()), const_cast<char*>("--owner"),
                            const_cast<char*>(file.c_str()), const_cast<char*>(number.c_str()),
                            nullptr};
    // Between fork and exec only async-signal-safe calls: the editor has other threads.
    const pid_t child = fork();
    if (child == 0) {
        // The viewer is the grandchild, adopted by init, so no zombie waits on the editor.
        if (fork() != 0)
            _exit(0);
        // dup2 onto itself (an editor started without standard input) keeps close-on-exec.
        if (ends[1] == STDIN_FILENO)
            fcntl(STDIN_FILENO, F_SETFD, 0);
        else
            dup2(ends[1], STDIN_FILENO);
        // No other descriptor of the editor (the instance lock above all) may live on in the
        // viewer after the editor has gone.
        close_range(3, ~0U, 0);
        execv(viewer.c_str(), argv.data());
        _exit(127);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return -1;
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return ends[0];
}

} // namespace

bool ShowInViewer(const std::string& viewer, const std::string& file, int context)
{
    auto& channels = Channels();
    const auto open = channels.find(file);
    if (open != channels.end()) {
        if (Send(open->second, context))
            return true;
        close(open->second);
        channels.erase(open);
    }
    const int channel = Start(viewer, file, context);
    if (channel < 0)
        return false;
    channels[file] = channel;
    return true;
}
