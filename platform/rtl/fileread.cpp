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
// or the file holds more than the size read. settledAtNs: when the file, as this read found it,
// has held still long enough to be trusted; 0 when it had already when the read began. The stamp
// gets the bytes' digest when digest is set or the read is not yet trusted.
TFileReadResult ReadRegularOnce(const TFd& fd, TByteBuffer& buffer, size_t headLength,
                                size_t maxSize, bool digest, TFileStamp& stamp,
                                int64_t& settledAtNs, int attempt)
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
    // write (as every writer of ours leaves it) is no write in progress. The times come from a
    // clock that may lag the real one by a tick: the window counts that tick too.
    const int64_t settledAt = after.MtimeNs + int64_t{ReadSettleMs + FileClockTickMs} * 1000000;
    settledAtNs = settledAt > startNs && after.CtimeNs == after.MtimeNs ? settledAt : 0;
    // A read not yet trusted is confirmed by the digest of a later one; a reader that keeps no
    // stamp (a listing reads a head of every version) is spared it otherwise.
    if (digest || settledAtNs != 0)
        stamp.Digest = DigestOf(buffer.data(), buffer.size());
    return {TFileRead::Ok, {}};
}

// A write sets the file's times when it begins, before its bytes land, and a writer the machine
// gives no processor for a while holds still half way: a file written just before the read may
// have been read half-written under a stat that never moved. Such a read counts only once the
// file has held still for the whole window: the next read begins after it, and counts when its
// own stat never moved. Two reads that merely agree prove nothing while the writer is stopped,
// unless the whole window lies between them: so a file stamped ahead of the clock (written while
// the clock was set later) costs one window's pause, not a wait for the clock to catch up. The
// bytes are read into spare, when given, which gets data's former bytes when the read counts;
// else each attempt reads into a buffer of its own.
TFileReadResult ReadRegularFd(const TFd& fd, TByteBuffer& data, size_t headLength, size_t maxSize,
                              TFileStamp* stamp, TByteBuffer* spare)
{
    constexpr int64_t windowNs = int64_t{ReadSettleMs + FileClockTickMs} * 1000000;
    TFileStamp held; // the read before, when a whole window's pause followed it
    bool heldWindow = false;
    for (int attempt = 0;; ++attempt) {
        TFileStamp read;
        int64_t settledAtNs = 0;
        TByteBuffer own;
        TByteBuffer& bytes = spare ? *spare : own;
        const TFileReadResult result = ReadRegularOnce(
            fd, bytes, headLength, maxSize, stamp != nullptr, read, settledAtNs, attempt);
        if (result != TFileRead::Ok && result != TFileRead::Changing)
            return result;
        const bool stillAcrossWindow =
            heldWindow && SameStat(held, read) && held.Digest == read.Digest;
        if (result == TFileRead::Ok && (settledAtNs == 0 || stillAcrossWindow)) {
            data.swap(bytes);
            if (stamp)
                *stamp = read;
            return result;
        }
        if (attempt + 1 == ReadAttempts)
            return Refused(TFileRead::Changing);
        heldWindow = false;
        if (result == TFileRead::Ok) {
            const int64_t untilSettled = settledAtNs - RealTimeNs();
            held = read;
            heldWindow = untilSettled >= windowNs;
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(untilSettled, windowNs)));
        } else { // a writer preempted half way holds still too: the pause gives it time to go on
            std::this_thread::sleep_for(std::chrono::milliseconds(ReadRetryPauseMs << attempt));
        }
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
