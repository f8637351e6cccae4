#include "rtl/fileread.h"

#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

void (*ReadCheckpoint)(int attempt) = nullptr;

TSysError ReadAllAt(const TFd& file, uint8_t* data, size_t size, int64_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = CallFails(TSysCall::Read)
                              ? -1
                              : pread(FdOf(file), data + done, size - done,
                                      static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastSysError("read");
        if (n == 0)
            return SysError("read", EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

TOpenedFile OpenRegularFile(const AnsiString& path, TSymlinkPolicy links)
{
    // Looking first means a device is never opened at all; the fstat closes the race.
    TOpenedFile opened;
    struct stat st;
    const int looked =
        links == TSymlinkPolicy::Follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (looked != 0) {
        opened.Error = LastSysError("open");
        return opened;
    }
    if (S_ISDIR(st.st_mode)) {
        opened.Error = SysError("open", EISDIR);
        return opened;
    }
    if (!S_ISREG(st.st_mode)) {
        opened.Error = ProgramError("open", NotRegularFile);
        return opened;
    }
    const int noFollow = links == TSymlinkPolicy::Follow ? 0 : O_NOFOLLOW;
    TFd fd(CallFails(TSysCall::Open)
               ? -1
               : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (!fd.Valid())
        opened.Error = LastSysError("open");
    else if (fstat(FdOf(fd), &st) != 0)
        opened.Error = LastSysError("open");
    else if (!S_ISREG(st.st_mode))
        opened.Error = ProgramError("open", NotRegularFile);
    else
        opened.File = std::move(fd);
    return opened;
}

namespace {

int64_t RealTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

TFileReadResult Refused(TFileRead status, TSysError error = {}) { return {status, error}; }

// One read of the first bytes of an open regular file, at most headLength of them; a file larger
// than maxSize is refused before anything is allocated. Changing when the file's stat after the
// read is not the one before it, or the file holds more than the size read. recent: the file
// was changed shortly before the read began.
TFileReadResult ReadRegularOnce(const TFd& fd, TByteBuffer& data, size_t headLength, size_t maxSize,
                                TFileStamp& stamp, bool& recent, int attempt)
{
    const int64_t startNs = RealTimeNs();
    struct stat st;
    if (fstat(FdOf(fd), &st) != 0)
        return Refused(TFileRead::OpenFailed, LastSysError("stat"));
    if (!S_ISREG(st.st_mode))
        return Refused(TFileRead::OpenFailed, ProgramError("open", NotRegularFile));
    const TFileStamp before = StampOf(fd, 0);
    const uintmax_t fileSize = static_cast<uintmax_t>(st.st_size);
    if (fileSize > maxSize)
        return Refused(TFileRead::NoMemory, SysError("allocate", EFBIG));
    const size_t size = static_cast<size_t>(std::min<uintmax_t>(fileSize, headLength));
    TByteBuffer buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return Refused(TFileRead::NoMemory, SysError("allocate", ENOMEM));
    } catch (const std::length_error&) {
        return Refused(TFileRead::NoMemory, SysError("allocate", ENOMEM));
    }

    // Every byte of the buffer is read over or the read fails: nothing unread is ever handed on.
    // A file cut short during the read ends it early: that is a change, not a failure.
    const TSysError readError = ReadAllAt(fd, buffer.data(), size, 0);
    if (ReadCheckpoint)
        ReadCheckpoint(attempt);
    const TFileStamp after = StampOf(fd, 0);
    uint8_t past;
    const bool grown = size == fileSize && pread(FdOf(fd), &past, 1, static_cast<off_t>(size)) > 0;
    if (!SameStat(before, after) || grown)
        return Refused(TFileRead::Changing);
    if (readError.Failed())
        return Refused(TFileRead::ReadFailed, readError);
    stamp = after;
    stamp.Digest = DigestOf(buffer.data(), buffer.size());
    // A write sets the change time with the modification time; a rename into place or a chmod
    // after the last write moves the change time alone, so a file renamed into place after its
    // write (as every writer of ours leaves it) is no write in progress.
    recent = after.MtimeNs >= startNs - int64_t{ReadSettleMs} * 1000000 &&
             after.CtimeNs == after.MtimeNs;
    data.swap(buffer);
    return {TFileRead::Ok, {}};
}

// A write sets the file's times when it begins, before its bytes land, so a file written just
// before the read may have been read half-written under a stat that never moved: such a read
// counts once a second one, after a pause, finds the same stat and the same bytes.
TFileReadResult ReadRegularFd(const TFd& fd, TByteBuffer& data, size_t headLength, size_t maxSize,
                              TFileStamp* stamp)
{
    TFileStamp previous;
    bool havePrevious = false;
    for (int attempt = 0;; ++attempt) {
        TFileStamp read;
        bool recent = false;
        TByteBuffer bytes;
        const TFileReadResult result =
            ReadRegularOnce(fd, bytes, headLength, maxSize, read, recent, attempt);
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
    return ReadRegularFd(file, data, SIZE_MAX, maxSize, stamp);
}

TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize,
                              TFileStamp* stamp)
{
    const TOpenedFile opened = OpenRegularFile(path);
    if (!opened.File.Valid())
        return Refused(TFileRead::OpenFailed, opened.Error);
    return ReadWholeFd(opened.File, data, maxSize, stamp);
}

TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length)
{
    const TOpenedFile opened = OpenRegularFile(path);
    if (!opened.File.Valid())
        return Refused(TFileRead::OpenFailed, opened.Error);
    return ReadRegularFd(opened.File, data, length, SIZE_MAX, nullptr);
}
