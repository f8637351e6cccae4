#include "rtl/filecopy.h"

#include "rtl/filewrite.h"
#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Small enough that a crash test can stop between chunks of a real save, large enough that the
// system calls cost nothing next to the fsync.
constexpr size_t ChunkSize = 64 * 1024;

// The errors by which a kernel says it cannot copy between these two files this way, as
// opposed to a copy that failed (a full disk, an I/O error).
bool CopyRefused(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

} // namespace

TSysError CopyAllAt(const TFd& inFile, const TFd& outFile, size_t size, void (*afterChunk)())
{
    const int in = FdOf(inFile), out = FdOf(outFile);
    enum { Range, Send, Plain } way = Range;
    std::vector<uint8_t> buffer;
    off_t done = 0;
    while (static_cast<size_t>(done) < size) {
        const size_t want = std::min(ChunkSize, size - static_cast<size_t>(done));
        ssize_t n = -1;
        if (way == Range) {
            off_t inAt = done, outAt = done;
            n = CallFails(TSysCall::Copy) ? -1 : copy_file_range(in, &inAt, out, &outAt, want, 0);
        } else if (way == Send) {
            off_t inAt = done;
            n = lseek(out, done, SEEK_SET) == done && !CallFails(TSysCall::Copy)
                    ? sendfile(out, in, &inAt, want)
                    : -1;
        } else {
            buffer.resize(ChunkSize);
            n = CallFails(TSysCall::Read) ? -1 : pread(in, buffer.data(), want, done);
            if (n > 0) {
                const TSysError put = PutAll(outFile, buffer.data(), static_cast<size_t>(n), done);
                if (put.Failed())
                    return put;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && way != Plain && CopyRefused(errno)) {
            way = way == Range ? Send : Plain;
            continue;
        }
        if (n < 0)
            return LastSysError("copy");
        if (n == 0)
            return SysError("copy", EIO); // the source ended early
        done += n;
        if (afterChunk)
            afterChunk();
    }
    return {};
}

TSysError CloneAllAt(const TFd& in, const TFd& out, size_t size)
{
    if (ioctl(FdOf(out), FICLONE, FdOf(in)) == 0)
        return {};
    return CopyAllAt(in, out, size);
}
