#include "rtl/filecopy.h"

#include "rtl/fileread.h"
#include "rtl/filewrite.h"

#include <algorithm>
#include <vector>

namespace {

// Small enough that a crash test can stop between chunks of a real save, large enough that the
// calls cost nothing next to the flush.
constexpr size_t ChunkSize = 64 * 1024;

} // namespace

// Windows has no copy between two open handles inside the kernel: the bytes pass through a buffer.
TSysError CopyAllAt(const TFd& in, const TFd& out, size_t size, void (*afterChunk)())
{
    std::vector<uint8_t> buffer(std::min(ChunkSize, size));
    for (size_t done = 0; done < size;) {
        const size_t want = std::min(ChunkSize, size - done);
        TSysError error = ReadAllAt(in, buffer.data(), want, static_cast<int64_t>(done));
        if (error.Failed())
            return {"copy", error.Code, error.Domain};
        error = PutAll(out, buffer.data(), want, static_cast<int64_t>(done));
        if (error.Failed())
            return error;
        done += want;
        if (afterChunk)
            afterChunk();
    }
    return {};
}

TSysError CloneAllAt(const TFd& in, const TFd& out, size_t size)
{
    return CopyAllAt(in, out, size);
}
