// The owner's channel is the viewer's standard input, a socket.
#include "helplink/ownerlink.h"

#include <cerrno>
#include <unistd.h>

size_t ReadFromOwner(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, size);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}
