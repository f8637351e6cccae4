#include "rtl/fileread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

void (*ReadCheckpoint)(int attempt) = nullptr;

namespace {

int64_t RealTimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TFileReadResult Refused(TFileRead status, TSysError error = {}) { return {status, error}; }

// One read of the first bytes of an open regular file, at most headLength of them, into buffer
// (its memory reused where it is large enough); a file larger than maxSize is refused before
// anything is allocated. Changing when the file's stat after the read is not the one before it,
// or the file holds more than the size read. recent: the file was changed shortly before the
// read began. The stamp gets the bytes' digest when digest is set or the read is recent.
TFileReadResult ReadRegularOnce(const TFd& fd, TByteBuffer& buffer, size_t headLength,
                                size_t maxSize, bool digest, TFileStamp& stamp, bool& recent,
                                int attempt)
{
    const int64_t startNs = RealTimeNs();
    const TSysError notRegular = CheckRegularFile(fd);
    if (notRegular.Failed())
        return Refused(TFileRead::OpenFailed, notRegular);
    const TFileStamp before = StampOf(fd, 0);
    if (!before.Exists)
        return Refused(TFileRead::OpenFailed, LastSysError("stat"));
    const uintmax_t fileSize = static_cast<uintmax_t>(before.Size);
    if (fileSize > maxSize)
        return Refused(TFileRead::NoMemory, FileTooLarge("allocate"));
    const size_t size = static_cast<size_t>(std::min<uintmax_t>(fileSize, headLength));
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return Refused(TFileRead::NoMemory, OutOfMemory("allocate"));
    } catch (const std::length_error&) {
        return Refused(TFileRead::NoMemory, OutOfMemory("allocate"));
    }

    // Every byte of the buffer is read over or the read fails: nothing unread is ever handed on.
    // A file cut short during the read ends it early: that is a change, not a failure.
    const TSysError readError = ReadAllAt(fd, buffer.data(), size, 0);
    if (ReadCheckpoint)
        ReadCheckpoint(attempt);
    const TFileStamp after = StampOf(fd, 0);
    const bool grown = size == fileSize && HasByteAt(fd, static_cast<int64_t>(size));
    if (!SameStat(before, after) || grown)
        return Refused(TFileRead::Changing);
    if (readError.Failed())
        return Refused(TFileRead::ReadFailed, readError);
    stamp = after;
    // A write sets the change time with the modification time; a rename into place or a chmod
    // after the last write moves the change time alone, so a file renamed into place after its
    // write (as every writer of ours leaves it) is no write in progress.
    recent = after.MtimeNs >= startNs - int64_t{ReadSettleMs} * 1000000 &&
             after.CtimeNs == after.MtimeNs;
    // A recent read is confirmed by the digest of a second one; a reader that keeps no stamp
    // (a listing reads a head of every version) is spared it otherwise.
    if (digest || recent)
        stamp.Digest = DigestOf(buffer.data(), buffer.size());
    return {TFileRead::Ok, {}};
}

// A write sets the file's times when it begins, before its bytes land, so a file written just
// before the read may have been read half-written under a stat that never moved: such a read
// counts once a second one, after a pause, finds the same stat and the same bytes. The bytes are
// read into spare, when given, which gets data's former bytes when the read counts; else each
// attempt reads into a buffer of its own.
TFileReadResult ReadRegularFd(const TFd& fd, TByteBuffer& data, size_t headLength, size_t maxSize,
                              TFileStamp* stamp, TByteBuffer* spare)
{
    TFileStamp previous;
    bool havePrevious = false;
    for (int attempt = 0;; ++attempt) {
        TFileStamp read;
        bool recent = false;
        TByteBuffer own;
        TByteBuffer& bytes = spare ? *spare : own;
        const TFileReadResult result = ReadRegularOnce(fd, bytes, headLength, maxSize,
                                                       stamp != nullptr, read, recent, attempt);
        const bool confirmed =
            havePrevious && SameStat(previous, read) && previous.Digest == read.Digest;
        if (result != TFileRead::Ok && result != TFileRead::Changing)
            return result;
        if (result == TFileRead::Ok && (!recent || confirmed)) {
            data.swap(bytes);
            if (stamp)
                *stamp = read;
            return result;
        }
        if (attempt + 1 == ReadAttempts)
            return Refused(TFileRead::Changing);
        previous = read;
        havePrevious = result == TFileRead::Ok;
        // A writer preempted half way holds still too: the pause gives it time to go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(ReadRetryPauseMs << attempt));
    }
}

} // namespace

TFileReadResult ReadWholeFd(const TFd& file, TByteBuffer& data, size_t maxSize, TFileStamp* stamp)
{
    return ReadRegularFd(file, data, SIZE_MAX, maxSize, stamp, nullptr);
}

TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize,
                              TFileStamp* stamp)
{
    const TOpenedFile opened = OpenRegularFile(path);
    if (!opened.File.Valid())
        return Refused(TFileRead::OpenFailed, opened.Error);
    return ReadWholeFd(opened.File, data, maxSize, stamp);
}

TFileReadResult DigestWholeFd(const TFd& fd, TFileStamp& stamp)
{
    constexpr size_t Chunk = 1 << 20; // a multiple of the digest's stripe
    const TFileStamp before = StampOf(fd, 0);
    if (!before.Exists)
        return Refused(TFileRead::OpenFailed, LastSysError("stat"));
    std::vector<uint8_t> buffer(Chunk);
    TDigest digest;
    const int64_t size = before.Size;
    int64_t at = 0;
    for (; size - at > static_cast<int64_t>(Chunk); at += static_cast<int64_t>(Chunk)) {
        const TSysError read = ReadAllAt(fd, buffer.data(), Chunk, at);
        if (read.Failed())
            return Refused(TFileRead::ReadFailed, read);
        digest.Add(buffer.data(), Chunk);
    }
    const size_t rest = static_cast<size_t>(size - at);
    const TSysError read = ReadAllAt(fd, buffer.data(), rest, at);
    if (read.Failed())
        return Refused(TFileRead::ReadFailed, read);
    if (!SameStat(before, StampOf(fd, 0)))
        return Refused(TFileRead::Changing);
    const size_t stripes = rest - rest % 32;
    digest.Add(buffer.data(), stripes);
    stamp = before;
    stamp.Digest = digest.Finish(buffer.data() + stripes, rest - stripes);
    return {TFileRead::Ok, {}};
}

TFileReadResult ReadFdHead(const TFd& file, TByteBuffer& data, size_t length, TFileStamp* stamp,
                           TByteBuffer* spare)
{
    return ReadRegularFd(file, data, length, SIZE_MAX, stamp, spare);
}

TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length,
                             TFileStamp* stamp, TByteBuffer* spare)
{
    const TOpenedFile opened = OpenRegularFile(path);
    if (!opened.File.Valid())
        return Refused(TFileRead::OpenFailed, opened.Error);
    return ReadFdHead(opened.File, data, length, stamp, spare);
}
