#include "rtl/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <random>
#include <stdexcept>

void (*WriteCheckpoint)(const char* step) = nullptr;

namespace {

// Small enough that a crash test can stop between chunks of a real save, large enough that the
// system calls cost nothing next to the fsync.
constexpr size_t ChunkSize = 64 * 1024;
constexpr int MaxSymlinkHops = 40;
constexpr char TempMarker[] = ".tmp-";
constexpr size_t TempSuffixLength = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void Checkpoint(const char* step)
{
    if (WriteCheckpoint)
        WriteCheckpoint(step);
}

// The folder part of a path, with its trailing slash ("" for a bare name).
AnsiString FolderPrefix(const AnsiString& path)
{
    const size_t slash = path.rfind('/');
    return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

// Follows a chain of symlinks at path to the name that finally holds (or will hold) the file.
// False when the chain cannot be read or loops.
bool ResolveSymlinks(AnsiString& path)
{
    for (int hop = 0; hop < MaxSymlinkHops; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<size_t>(n) == sizeof link)
            return false;
        const AnsiString target(link, static_cast<size_t>(n));
        path = target[0] == '/' ? target : FolderPrefix(path) + target;
    }
    return false;
}

// ".<name>.tmp-": the temporary files of one target, so that leftovers of a crash can be told
// from every other file. A long name is shortened so that the temporary name still fits.
AnsiString TempStem(const AnsiString& name)
{
    const size_t room = NAME_MAX - 1 - (sizeof TempMarker - 1) - TempSuffixLength;
    return "." + name.substr(0, room) + TempMarker;
}

bool IsTemporaryOf(const AnsiString& entry, const AnsiString& stem)
{
    if (entry.size() != stem.size() + TempSuffixLength || entry.compare(0, stem.size(), stem) != 0)
        return false;
    return entry.find_first_not_of(SuffixAlphabet, stem.size()) == AnsiString::npos;
}

// Removes temporary files of this target that a crashed write left behind.
void SweepTemporaries(const AnsiString& prefix, const AnsiString& stem)
{
    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        if (!IsTemporaryOf(e->d_name, stem))
            continue;
        const AnsiString leftover = prefix + e->d_name;
        struct stat st;
        if (lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(leftover.c_str());
    }
    closedir(dir);
}

// Creates a new temporary file exclusively; O_EXCL also refuses a symlink planted at the name.
int CreateTemporary(const AnsiString& prefix, const AnsiString& stem, mode_t mode,
                    AnsiString& tempPath)
{
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof SuffixAlphabet - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        AnsiString suffix(TempSuffixLength, ' ');
        for (char& c : suffix)
            c = SuffixAlphabet[pick(generator)];
        tempPath = prefix + stem + suffix;
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Flushes the folder so that the rename itself survives a power cut. The new file is already in
// place when this runs, so its failure changes nothing that could be reported.
void SyncFolder(const AnsiString& prefix)
{
    const int fd = open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, std::min(ChunkSize, size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
        Checkpoint("write");
    }
    return true;
}

} // namespace

namespace {

// The first bytes of a regular file, at most headLength of them; a file larger than maxSize is
// refused before anything is allocated.
TFileReadResult ReadRegularFile(const AnsiString& path, TByteBuffer& data, size_t headLength, size_t maxSize,
                                mode_t* mode)
{
    // Looking first means a device is never opened at all; the fstat below closes the race.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return TFileReadResult::OpenFailed;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return TFileReadResult::OpenFailed;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return TFileReadResult::OpenFailed;

    const uintmax_t fileSize = static_cast<uintmax_t>(st.st_size);
    if (fileSize > maxSize)
        return TFileReadResult::NoMemory;
    const size_t size = static_cast<size_t>(std::min<uintmax_t>(fileSize, headLength));
    TByteBuffer buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        return TFileReadResult::NoMemory;
    } catch (const std::length_error&) {
        return TFileReadResult::NoMemory;
    }

    // Every byte of the buffer is read over or the read fails: nothing unread is ever handed on.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buffer.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return TFileReadResult::ReadFailed;
        done += static_cast<size_t>(n);
    }
    data.swap(buffer);
    if (mode)
        *mode = st.st_mode & 07777;
    return TFileReadResult::Ok;
}

} // namespace

TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize, mode_t* mode)
{
    return ReadRegularFile(path, data, SIZE_MAX, maxSize, mode);
}

TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length)
{
    return ReadRegularFile(path, data, length, SIZE_MAX, nullptr);
}

TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, mode_t newFileMode)
{
    AnsiString target = path;
    if (links == TSymlinkPolicy::Follow && !ResolveSymlinks(target))
        return TFileWriteResult::CreateFailed;
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString name = target.substr(prefix.size());
    if (name.empty() || name == "." || name == "..")
        return TFileWriteResult::CreateFailed;

    // An existing file hands its permission bits and owner to the new one. A file this process
    // may not write is refused, as writing into it in place would be, although the rename could
    // replace it.
    struct stat old;
    bool hasOld = false;
    if (lstat(target.c_str(), &old) == 0) {
        if (!S_ISLNK(old.st_mode)) {
            if (!S_ISREG(old.st_mode))
                return TFileWriteResult::CreateFailed;
            const int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (probe < 0)
                return TFileWriteResult::CreateFailed;
            const bool regular = fstat(probe, &old) == 0 && S_ISREG(old.st_mode);
            close(probe);
            if (!regular)
                return TFileWriteResult::CreateFailed;
            hasOld = true;
        }
    } else if (errno != ENOENT) {
        return TFileWriteResult::CreateFailed;
    }

    const AnsiString stem = TempStem(name);
    SweepTemporaries(prefix, stem);
    AnsiString tempPath;
    int fd = CreateTemporary(prefix, stem, hasOld ? 0600 : newFileMode, tempPath);
    if (fd < 0)
        return TFileWriteResult::CreateFailed;
    Checkpoint("open");

    const auto fail = [&] {
        if (fd >= 0)
            close(fd);
        unlink(tempPath.c_str());
        return TFileWriteResult::WriteFailed;
    };

    // Owner first: a change of owner clears the set-id bits that the mode then restores. Both are
    // best effort, since a user may not give a file away and some file systems keep no modes.
    if (hasOld) {
        struct stat created;
        if (fstat(fd, &created) == 0 && (created.st_uid != old.st_uid || created.st_gid != old.st_gid))
            static_cast<void>(fchown(fd, old.st_uid, old.st_gid));
        fchmod(fd, old.st_mode & 07777);
    }

    if (!WriteAll(fd, data, size))
        return fail();
    if (fsync(fd) != 0)
        return fail();
    Checkpoint("fsync");
    const int closed = close(fd);
    fd = -1;
    if (closed != 0)
        return fail();
    if (rename(tempPath.c_str(), target.c_str()) != 0)
        return fail();
    Checkpoint("rename");
    SyncFolder(prefix);
    return TFileWriteResult::Ok;
}

bool CopyFile(const AnsiString& from, const AnsiString& to)
{
    TByteBuffer data;
    mode_t mode = 0;
    if (ReadWholeFile(from, data, SIZE_MAX, &mode) != TFileReadResult::Ok)
        return false;
    return WriteWholeFile(to, data.data(), data.size(), TSymlinkPolicy::Replace, mode & 0777)
        == TFileWriteResult::Ok;
}

bool DeleteFile(const AnsiString& path) { return unlink(path.c_str()) == 0; }
