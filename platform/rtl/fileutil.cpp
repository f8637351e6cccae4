#include "rtl/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

void (*WriteCheckpoint)(const char* step) = nullptr;
void (*ReadCheckpoint)(int attempt) = nullptr;

namespace {

// Small enough that a crash test can stop between chunks of a real save, large enough that the
// system calls cost nothing next to the fsync.
constexpr size_t ChunkSize = 64 * 1024;
constexpr int MaxSymlinkHops = 40;
// A writer that keeps renaming new files into place could make a locker chase it for ever.
constexpr int MaxLockHops = 100;
constexpr char TempMarker[] = ".tmp-";
constexpr size_t TempSuffixLength = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void Checkpoint(const char* step)
{
    if (WriteCheckpoint)
        WriteCheckpoint(step);
}

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path, with its trailing slash ("" for a bare name).
AnsiString FolderPrefix(const AnsiString& path)
{
    const size_t slash = path.rfind('/');
    return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

const char* FolderOf(const AnsiString& prefix) { return prefix.empty() ? "." : prefix.c_str(); }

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

// Removes temporary files of this target that a crashed write left behind. A writer holds a
// lock on its temporary file from its creation to its rename, so one that can be locked here
// belongs to no live writer.
void SweepTemporaries(const AnsiString& prefix, const AnsiString& stem)
{
    DIR* dir = opendir(FolderOf(prefix));
    if (!dir)
        return;
    while (const dirent* e = readdir(dir)) {
        if (!IsTemporaryOf(e->d_name, stem))
            continue;
        const AnsiString leftover = prefix + e->d_name;
        const TFd fd(
            open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held, named;
        if (fd.Get() >= 0 && fstat(fd.Get(), &held) == 0 && S_ISREG(held.st_mode) &&
            flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && lstat(leftover.c_str(), &named) == 0 &&
            SameFile(held, named))
            unlink(leftover.c_str());
    }
    closedir(dir);
}

AnsiString RandomSuffix()
{
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof SuffixAlphabet - 2);
    AnsiString suffix(TempSuffixLength, ' ');
    for (char& c : suffix)
        c = SuffixAlphabet[pick(generator)];
    return suffix;
}

// Creates a new temporary file, locked before it has a name where possible: an unnamed file
// (O_TMPFILE) is locked, then linked to its name, so that no sweep can take it for a leftover.
// Where the file system has no unnamed files, it is created exclusively (O_EXCL also refuses a
// symlink planted at the name) and locked at once.
int CreateTemporary(const AnsiString& prefix, const AnsiString& stem, mode_t mode,
                    AnsiString& tempPath)
{
    const int unnamed = open(FolderOf(prefix), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    if (unnamed >= 0) {
        flock(unnamed, LOCK_EX);
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", unnamed);
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempPath = prefix + stem + RandomSuffix();
            if (linkat(AT_FDCWD, self, AT_FDCWD, tempPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return unnamed;
            if (errno != EEXIST)
                break;
        }
        close(unnamed);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = prefix + stem + RandomSuffix();
        const int fd =
            open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Flushes the folder so that the rename itself survives a power cut. The new file is already in
// place when this runs, so its failure changes nothing that could be reported.
void SyncFolder(const AnsiString& prefix)
{
    const int fd = open(FolderOf(prefix), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool WriteAllAt(int fd, const uint8_t* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const size_t chunk = std::min(ChunkSize, size - done);
        if (!PutAll(fd, data + done, chunk, static_cast<off_t>(done)))
            return false;
        done += chunk;
        Checkpoint("write");
    }
    return true;
}

// The errors by which a kernel says it cannot copy between these two files this way, as
// opposed to a copy that failed (a full disk, an I/O error).
bool CopyRefused(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

bool Fill(int fd, const TFileSource& source)
{
    return source.Fd >= 0 ? CopyAllAt(source.Fd, fd, source.Size, [] { Checkpoint("write"); })
                          : WriteAllAt(fd, source.Data, source.Size);
}

// The extended attributes of an open file (ACLs are among them), by name. False when they cannot
// be read; a file system without them gives none.
bool ReadAttributes(int fd, std::map<std::string, std::string>& attributes)
{
    attributes.clear();
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::string names(static_cast<size_t>(size), '\0');
    size = flistxattr(fd, names.data(), names.size());
    if (size < 0)
        return false;
    names.resize(static_cast<size_t>(size));
    for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = fgetxattr(fd, name, nullptr, 0);
        if (length < 0)
            return false;
        std::string value(static_cast<size_t>(length), '\0');
        const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
        if (got < 0)
            return false;
        value.resize(static_cast<size_t>(got));
        attributes[name] = value;
    }
    return true;
}

// Makes to's extended attributes those of from: a default ACL that the folder gave the new file
// goes, the old file's ACL and attributes come. False when one cannot be set or removed.
bool CopyAttributes(int from, int to)
{
    std::map<std::string, std::string> wanted, present;
    if (!ReadAttributes(from, wanted) || !ReadAttributes(to, present))
        return false;
    for (const auto& [name, value] : present)
        if (!wanted.count(name) && fremovexattr(to, name.c_str()) != 0)
            return false;
    for (const auto& [name, value] : wanted) {
        const auto it = present.find(name);
        if ((it == present.end() || it->second != value) &&
            fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

// Sets fd's permission bits. Where the file system keeps no modes of its own (a FAT stick) the
// call may fail; that is no failure as long as the file ends no more open than asked.
bool SetMode(int fd, mode_t mode)
{
    if (fchmod(fd, mode) == 0)
        return true;
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~mode) == 0;
}

// What a written file takes over: the old file's owner, attributes and mode, or those of the
// save whose backup it is. Required means a replace that cannot give all of them would not
// keep the file what it is.
struct TAttributes {
    bool Given = false;
    struct stat St;
    int Fd = -1;
    mode_t ModeMask = 07777;
    bool Required = false;
};

// Owner first: a change of owner clears the set-id bits that the mode then restores. ACLs go
// before the mode, so that the mode's group bits set the ACL's mask as they were.
bool GiveAttributes(int fd, const TAttributes& a)
{
    struct stat created;
    if (fstat(fd, &created) != 0)
        return false;
    if ((created.st_uid != a.St.st_uid || created.st_gid != a.St.st_gid) &&
        fchown(fd, a.St.st_uid, a.St.st_gid) != 0 && a.Required)
        return false;
    if (!CopyAttributes(a.Fd, fd) && a.Required)
        return false;
    return SetMode(fd, a.St.st_mode & a.ModeMask);
}

enum class TReplaceResult { Ok, WriteFailed, NotPossible };

TReplaceResult Replace(const AnsiString& target, const AnsiString& prefix, const AnsiString& name,
                       const TFileSource& source, const TWriteOptions& options,
                       const TAttributes& attributes, TFileStamp* written)
{
    const AnsiString stem = TempStem(name);
    SweepTemporaries(prefix, stem);
    AnsiString tempPath;
    TFd temp(
        CreateTemporary(prefix, stem, attributes.Given ? 0600 : options.NewFileMode, tempPath));
    if (temp.Get() < 0)
        return TReplaceResult::NotPossible;
    Checkpoint("open");
    if (attributes.Given && !GiveAttributes(temp.Get(), attributes)) {
        unlink(tempPath.c_str());
        return TReplaceResult::NotPossible;
    }
    if (!Fill(temp.Get(), source) || fsync(temp.Get()) != 0) {
        unlink(tempPath.c_str());
        return TReplaceResult::WriteFailed;
    }
    Checkpoint("fsync");
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        unlink(tempPath.c_str());
        return TReplaceResult::NotPossible;
    }
    Checkpoint("rename");
    if (written)
        *written = StampOf(temp.Get(), source.Fd >= 0 ? 0 : DigestOf(source.Data, source.Size));
    SyncFolder(prefix);
    return TReplaceResult::Ok;
}

TFileWriteResult Rewrite(int fd, const TFileSource& source, const TWriteOptions& options,
                         const TAttributes& attributes, TFileStamp* written)
{
    if (options.Expect && !SameStat(StampOf(fd, 0), *options.Expect))
        return TFileWriteResult::Changed;
    if (options.AttributesFrom >= 0 && !SetMode(fd, attributes.St.st_mode & attributes.ModeMask))
        return TFileWriteResult::CreateFailed;
    Checkpoint("open");
    // From the first byte on, a failure leaves neither the old file nor the new one.
    if (!Fill(fd, source) || ftruncate(fd, static_cast<off_t>(source.Size)) != 0)
        return TFileWriteResult::Torn;
    Checkpoint("truncate");
    if (fsync(fd) != 0)
        return TFileWriteResult::Torn;
    Checkpoint("fsync");
    if (written)
        *written = StampOf(fd, source.Fd >= 0 ? 0 : DigestOf(source.Data, source.Size));
    return TFileWriteResult::Ok;
}

uint64_t RotateLeft(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool PutAll(int fd, const uint8_t* data, size_t size, off_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadAllAt(int fd, uint8_t* data, size_t size, off_t at)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CopyAllAt(int in, int out, size_t size, void (*afterChunk)())
{
    enum { Range, Send, Plain } way = Range;
    std::vector<uint8_t> buffer;
    off_t done = 0;
    while (static_cast<size_t>(done) < size) {
        const size_t want = std::min(ChunkSize, size - static_cast<size_t>(done));
        ssize_t n = -1;
        if (way == Range) {
            off_t inAt = done, outAt = done;
            n = copy_file_range(in, &inAt, out, &outAt, want, 0);
        } else if (way == Send) {
            off_t inAt = done;
            n = lseek(out, done, SEEK_SET) == done ? sendfile(out, in, &inAt, want) : -1;
        } else {
            buffer.resize(ChunkSize);
            n = pread(in, buffer.data(), want, done);
            if (n > 0 && !PutAll(out, buffer.data(), static_cast<size_t>(n), done))
                return false;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && way != Plain && CopyRefused(errno)) {
            way = way == Range ? Send : Plain;
            continue;
        }
        if (n == 0)
            errno = EIO; // the source ended early
        if (n <= 0)
            return false;
        done += n;
        if (afterChunk)
            afterChunk();
    }
    return true;
}

bool SameStat(const TFileStamp& a, const TFileStamp& b)
{
    return a.Exists == b.Exists && a.Dev == b.Dev && a.Ino == b.Ino && a.Size == b.Size &&
           a.MtimeNs == b.MtimeNs && a.CtimeNs == b.CtimeNs;
}

// xxHash64's construction: four lanes over 32-byte stripes, so a save's digest costs a fraction
// of reading it. It tells apart accidental changes, which is all the guard needs.
uint64_t DigestOf(const uint8_t* data, size_t size)
{
    constexpr uint64_t P1 = 11400714785074694791ull, P2 = 14029467366897019727ull,
                       P3 = 1609587929392839161ull, P4 = 9650029242287828579ull,
                       P5 = 2870177450012600261ull;
    const auto round = [](uint64_t acc, uint64_t input) {
        return RotateLeft(acc + input * P2, 31) * P1;
    };
    const uint8_t* p = data;
    const uint8_t* const end = data + size;
    uint64_t h;
    if (size >= 32) {
        uint64_t v[4] = {P1 + P2, P2, 0, 0 - P1};
        for (; end - p >= 32; p += 32)
            for (int i = 0; i < 4; ++i)
                v[i] = round(v[i], Load64(p + 8 * i));
        h = RotateLeft(v[0], 1) + RotateLeft(v[1], 7) + RotateLeft(v[2], 12) + RotateLeft(v[3], 18);
        for (uint64_t lane : v)
            h = (h ^ round(0, lane)) * P1 + P4;
    } else {
        h = P5;
    }
    h += size;
    for (; end - p >= 8; p += 8)
        h = RotateLeft(h ^ round(0, Load64(p)), 27) * P1 + P4;
    if (end - p >= 4) {
        h = RotateLeft(h ^ (Load32(p) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p)
        h = RotateLeft(h ^ (*p * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    return h ^ (h >> 32);
}

TFileStamp StampOf(int fd, uint64_t digest)
{
    TFileStamp stamp;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Dev = st.st_dev;
    stamp.Ino = st.st_ino;
    stamp.Size = st.st_size;
    stamp.MtimeNs = Nanoseconds(st.st_mtim);
    stamp.CtimeNs = Nanoseconds(st.st_ctim);
    stamp.Digest = digest;
    return stamp;
}

namespace {

int64_t RealTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// One read of the first bytes of an open regular file, at most headLength of them; a file larger
// than maxSize is refused before anything is allocated. Changing when the file's stat after the
// read is not the one before it, or the file holds more than the size read. recent: the file
// was changed shortly before the read began.
TFileReadResult ReadRegularOnce(int fd, TByteBuffer& data, size_t headLength, size_t maxSize,
                                TFileStamp& stamp, bool& recent, int attempt)
{
    const int64_t startNs = RealTimeNs();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return TFileReadResult::OpenFailed;
    const TFileStamp before = StampOf(fd, 0);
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
    // A file cut short during the read ends it early: that is a change, not a failure.
    const bool whole = ReadAllAt(fd, buffer.data(), size, 0);
    if (ReadCheckpoint)
        ReadCheckpoint(attempt);
    const TFileStamp after = StampOf(fd, 0);
    uint8_t past;
    const bool grown = size == fileSize && pread(fd, &past, 1, static_cast<off_t>(size)) > 0;
    if (!SameStat(before, after) || grown)
        return TFileReadResult::Changing;
    if (!whole)
        return TFileReadResult::ReadFailed;
    stamp = after;
    stamp.Digest = DigestOf(buffer.data(), buffer.size());
    // A write sets the change time with the modification time; a rename into place or a chmod
    // after the last write moves the change time alone, so a file renamed into place after its
    // write (as every writer of ours leaves it) is no write in progress.
    recent = after.MtimeNs >= startNs - int64_t{ReadSettleMs} * 1000000 &&
             after.CtimeNs == after.MtimeNs;
    data.swap(buffer);
    return TFileReadResult::Ok;
}

// A write sets the file's times when it begins, before its bytes land, so a file written just
// before the read may have been read half-written under a stat that never moved: such a read
// counts once a second one, after a pause, finds the same stat and the same bytes.
TFileReadResult ReadRegularFd(int fd, TByteBuffer& data, size_t headLength, size_t maxSize,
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
        if (result != TFileReadResult::Ok && result != TFileReadResult::Changing)
            return result;
        if (result == TFileReadResult::Ok && (!recent || confirmed)) {
            data.swap(bytes);
            if (stamp)
                *stamp = read;
            return result;
        }
        if (attempt + 1 == ReadAttempts)
            return TFileReadResult::Changing;
        previous = read;
        havePrevious = result == TFileReadResult::Ok;
        // A writer preempted half way holds still too: the pause gives it time to go on.
        std::this_thread::sleep_for(std::chrono::milliseconds(ReadRetryPauseMs << attempt));
    }
}

} // namespace

TFileReadResult ReadWholeFd(int fd, TByteBuffer& data, size_t maxSize, TFileStamp* stamp)
{
    return ReadRegularFd(fd, data, SIZE_MAX, maxSize, stamp);
}

TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize,
                              TFileStamp* stamp)
{
    const TFd fd(OpenRegularFile(path));
    if (fd.Get() < 0)
        return TFileReadResult::OpenFailed;
    return ReadWholeFd(fd.Get(), data, maxSize, stamp);
}

TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length)
{
    const TFd fd(OpenRegularFile(path));
    if (fd.Get() < 0)
        return TFileReadResult::OpenFailed;
    return ReadRegularFd(fd.Get(), data, length, SIZE_MAX, nullptr);
}

TFileLock::~TFileLock() { Unlock(); }

void TFileLock::Unlock()
{
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
}

TFileLock::TResult TFileLock::TryLock(const AnsiString& path)
{
    Unlock();
    for (int hop = 0; hop < MaxLockHops; ++hop) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return errno == ENOENT ? Missing : Failed;
        if (!S_ISREG(st.st_mode))
            return Failed;
        TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.Get() < 0) {
            if (errno == ENOENT)
                continue;
            return Failed;
        }
        if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Failed;
        // A file system that keeps no flocks (ENOLCK, EOPNOTSUPP) cannot keep writers apart; the
        // file is written as it was before there were locks, rather than not at all.
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return Busy;
        }
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && SameFile(st, named)) {
            FFd = fd.Release();
            return Locked;
        }
    }
    return Busy;
}

TFileLock::TResult TFileLock::Lock(const AnsiString& path, int timeoutMs,
                                   const std::function<void(int)>& pause)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const TResult result = TryLock(path);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (result != Busy || elapsed.count() >= timeoutMs)
            return result;
        if (pause)
            pause(static_cast<int>(elapsed.count()));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
    }
}

TFileWriteResult WriteFile(const AnsiString& path, const TFileSource& source,
                           const TWriteOptions& options, TFileStamp* written)
{
    AnsiString target = path;
    if (options.Links == TSymlinkPolicy::Follow && !ResolveSymlinks(target))
        return TFileWriteResult::CreateFailed;
    const AnsiString prefix = FolderPrefix(target);
    const AnsiString name = target.substr(prefix.size());
    if (name.empty() || name == "." || name == "..")
        return TFileWriteResult::CreateFailed;

    // A file this process may not write is refused, as writing into it in place would be,
    // although a rename could replace it. O_NOFOLLOW: a link planted after the resolving above
    // is not written through.
    TFd old;
    struct stat oldSt;
    if (lstat(target.c_str(), &oldSt) == 0) {
        if (!S_ISLNK(oldSt.st_mode)) {
            if (!S_ISREG(oldSt.st_mode))
                return TFileWriteResult::CreateFailed;
            old = TFd(
                open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (old.Get() < 0 || fstat(old.Get(), &oldSt) != 0 || !S_ISREG(oldSt.st_mode))
                return TFileWriteResult::CreateFailed;
        }
    } else if (errno != ENOENT) {
        return TFileWriteResult::CreateFailed;
    }
    const bool hasOld = old.Get() >= 0;
    struct stat sourceSt;
    if (hasOld && source.Fd >= 0 && (fstat(source.Fd, &sourceSt) != 0 || SameFile(sourceSt, oldSt)))
        return TFileWriteResult::CreateFailed;
    if (options.Expect &&
        (!hasOld || oldSt.st_dev != options.Expect->Dev || oldSt.st_ino != options.Expect->Ino))
        return TFileWriteResult::CreateFailed;

    TAttributes attributes;
    if (options.AttributesFrom >= 0) {
        attributes.Given = fstat(options.AttributesFrom, &attributes.St) == 0;
        if (!attributes.Given)
            return TFileWriteResult::CreateFailed;
        attributes.Fd = options.AttributesFrom;
        attributes.ModeMask = 0777;
    } else if (hasOld) {
        attributes.Given = true;
        attributes.St = oldSt;
        attributes.Fd = old.Get();
        attributes.Required = options.MayRewrite;
    }
    const bool mayRewrite = options.MayRewrite && hasOld;

    // A replace would cut the other hard links off the new content.
    if (!(mayRewrite && oldSt.st_nlink > 1)) {
        switch (Replace(target, prefix, name, source, options, attributes, written)) {
        case TReplaceResult::Ok:
            return TFileWriteResult::Ok;
        case TReplaceResult::WriteFailed:
            return TFileWriteResult::WriteFailed;
        case TReplaceResult::NotPossible:
            break;
        }
    }
    if (!mayRewrite)
        return TFileWriteResult::CreateFailed;
    return Rewrite(old.Get(), source, options, attributes, written);
}

bool MayCreateBeside(const AnsiString& path, AnsiString& folder)
{
    AnsiString target = path;
    if (!ResolveSymlinks(target))
        return false;
    const AnsiString prefix = FolderPrefix(target);
    folder = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : AnsiString(FolderOf(prefix));
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, mode_t newFileMode)
{
    TWriteOptions options;
    options.Links = links;
    options.NewFileMode = newFileMode;
    return WriteFile(path, {data, size, -1}, options);
}

int OpenRegularFile(const AnsiString& path, TSymlinkPolicy links)
{
    // Looking first means a device is never opened at all; the fstat closes the race.
    struct stat st;
    const int looked =
        links == TSymlinkPolicy::Follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (looked != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int noFollow = links == TSymlinkPolicy::Follow ? 0 : O_NOFOLLOW;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CopyFileFrom(int fd, const AnsiString& to)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    TWriteOptions options;
    options.Links = TSymlinkPolicy::Replace;
    options.MayRewrite = true;
    options.AttributesFrom = fd;
    return WriteFile(to, {nullptr, static_cast<size_t>(st.st_size), fd}, options) ==
           TFileWriteResult::Ok;
}

bool CopyFile(const AnsiString& from, const AnsiString& to)
{
    const TFd fd(OpenRegularFile(from));
    return fd.Get() >= 0 && CopyFileFrom(fd.Get(), to);
}

bool DeleteFile(const AnsiString& path) { return unlink(path.c_str()) == 0; }
