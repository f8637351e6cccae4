/*
 * Opens files by path and reads them through POSIX calls. OpenRegularFile turns a path into a
 * descriptor that is checked before it is handed out, and the offset reads then work on such a
 * descriptor with pread, so they neither use nor move its position. ReadStream stands apart: it
 * opens for itself, takes pipes too and reads in sequence until the end or the limit.
 */
#include "rtl/fileread.h"

#include "rtl/posixfile.h"
#include "rtl/sysfault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TSysError ReadAllAt(const TFd& file, uint8_t* data, size_t size, int64_t at)
{
    size_t done = 0;
    while (done < size) {
        // A short read only moves done on: with size 100 and 60 bytes got, the next call asks for
        // 40 bytes at offset at + 60.
        const ssize_t n = CallFails(TSysCall::Read)
                              ? -1
                              : pread(FdOf(file), data + done, size - done,
                                      static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastSysError("read");
        // End of file sets no errno, so the error is named here; going round again would loop for
        // ever.
        if (n == 0)
            return SysError("read", EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

// Not through the tests' seam: no byte of the file is read for its data.
bool HasByteAt(const TFd& file, int64_t at)
{
    uint8_t past;
    return pread(FdOf(file), &past, 1, static_cast<off_t>(at)) > 0;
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
    // With Replace, a symlink put at the name after the lstat makes the open itself fail.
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

TSysError CheckRegularFile(const TFd& file)
{
    struct stat st;
    if (fstat(FdOf(file), &st) != 0)
        return LastSysError("stat");
    return S_ISREG(st.st_mode) ? TSysError{} : ProgramError("open", NotRegularFile);
}

TResult<TStreamRead> ReadStream(const AnsiString& path, size_t maxSize, std::string& bytes)
{
    bytes.clear();
    const TFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid())
        return {TStreamRead::OpenFailed, LastSysError("open")};
    const int fd = FdOf(file);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return {TStreamRead::OpenFailed, LastSysError("stat")};
    if (S_ISDIR(st.st_mode))
        return {TStreamRead::Folder, {}};
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        return {TStreamRead::NotFile, {}};
    // Only the open had to be non-blocking. Left on, an empty pipe whose writer is still there
    // would fail the read with EAGAIN instead of waiting for data.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {TStreamRead::ReadFailed, LastSysError("read")};
        if (n == 0)
            return {TStreamRead::Ok, {}};
        // Tested before the append, so bytes never grows past maxSize; on TooLarge or ReadFailed
        // it keeps the part read so far.
        if (bytes.size() + static_cast<size_t>(n) > maxSize)
            return {TStreamRead::TooLarge, {}};
        bytes.append(buffer, static_cast<size_t>(n));
    }
}
