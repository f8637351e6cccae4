// Whole-file access for the save image and the backup copy. A save is read and written whole,
// so the file operations the program needs are few: read a whole regular file and stamp what
// was read, lock a file against the other writers, write a whole file so that a crash, a full
// disk or a failed write never leaves it torn, copy an open file through that same write, and
// delete a file. Paths are the operating system's bytes, never re-encoded. Every descriptor is
// close-on-exec, so a program started from ours (the help viewer) inherits no file and no lock.
#pragma once

#include "rtl/sysutils.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The allocator of file buffers. Its resize(n) leaves the new bytes as the memory gives them,
// so that a buffer about to be read over is not first filled with zeros (a whole pass over a
// large save); resize(n, 0) still fills. A large buffer is mapped with its pages made at once:
// the kernel then zeroes them in one call instead of in one page fault per 4 KiB as the read
// first touches each, which costs more than the read itself.
template <class T>
struct TFileBufferAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TFileBufferAllocator<U>;
    };
    static constexpr size_t MappedBytes = size_t{1} << 20;

    TFileBufferAllocator() = default;
    template <class U>
    TFileBufferAllocator(const TFileBufferAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        if (n * sizeof(T) < MappedBytes)
            return std::allocator<T>::allocate(n);
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < MappedBytes)
            std::allocator<T>::deallocate(p, n);
        else
            munmap(p, n * sizeof(T));
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TByteBuffer = std::vector<uint8_t, TFileBufferAllocator<uint8_t>>;

// A file as it was read or written: what stat says of it, and a digest of its bytes. Two equal
// stats mean the file was not written in between (a write changes the times, a replace the
// inode); two equal digests mean the same bytes.
struct TFileStamp {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    int64_t Size = 0;
    int64_t MtimeNs = 0;
    int64_t CtimeNs = 0;
    uint64_t Digest = 0;
};

// Device, inode, size and both times; the digest is not compared.
bool SameStat(const TFileStamp& a, const TFileStamp& b);
uint64_t DigestOf(const uint8_t* data, size_t size);
// The stamp of the open file fd (its stat) with the given digest.
TFileStamp StampOf(int fd, uint64_t digest);

// An open file descriptor, closed when its owner goes.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TFd(TFd&& other) noexcept : FFd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept
    {
        std::swap(FFd, other.FFd);
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Hands the descriptor over; this one then owns none.
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

enum class TFileReadResult {
    Ok,
    OpenFailed, // missing, unreadable, or not a regular file (folder, FIFO, device)
    ReadFailed, // fewer bytes could be read than the file's size
    NoMemory,   // the file is larger than maxSize, or its buffer could not be allocated
    Changing,   // another program kept writing the file while it was read, every time
};

// How many times a file that changed while it was read is read again before it is refused, and
// how long the first pause between two reads lasts (each pause doubles it): a writer that takes
// no lock (the game) is given that long to finish its write.
constexpr int ReadAttempts = 5;
constexpr int ReadRetryPauseMs = 10;
// A file written in place less than this before its read began may still be being written (a
// write sets the times before its bytes land): its read is trusted only when a second one
// agrees. A file renamed into place after its write (ours are) is read once.
constexpr int ReadSettleMs = 50;

// Replaces data by the whole content of the regular file at path; data is untouched unless the
// result is Ok. Opening never blocks (a FIFO is refused, not waited on). When stamp is given it
// receives the stamp of what was read. The file is stat'ed before the read and after it; a
// read counts only when both stats are the same and the bytes read are the size: a file that
// changed meanwhile (a writer without our lock rewrote it in place) is read again, up to
// ReadAttempts times, then refused as Changing; a file changed within ReadSettleMs before the
// read is read twice. A half-written state is never handed on.
TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize = SIZE_MAX,
                              TFileStamp* stamp = nullptr);
// The same for an open regular file, read from its start whatever its position.
TFileReadResult ReadWholeFd(int fd, TByteBuffer& data, size_t maxSize = SIZE_MAX,
                            TFileStamp* stamp = nullptr);
// As ReadWholeFile, but reads only the first length bytes of a longer file: for a reader that
// needs nothing past them, whose cost then stays the same however large the file grows.
TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length);

// An exclusive flock on a file itself, held until Unlock or destruction; the kernel drops it
// when the process dies, so a crashed writer never leaves a save locked. Writers replace a save
// by renaming a new file over it, so after each lock the path is checked to still name the
// locked file; if another writer renamed its file into place meanwhile, that one is locked.
class TFileLock {
public:
    enum TResult {
        Locked,
        Busy,    // another writer holds it (after the wait, when waiting)
        Missing, // nothing at the path
        Failed,  // not a regular file, or it cannot be opened
    };

    TFileLock() = default;
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // One attempt that never waits.
    TResult TryLock(const AnsiString& path);
    // Attempts until locked or timeoutMs have passed. Between attempts pause(elapsedMs) runs and
    // should return after about PollIntervalMs (a window keeps painting there); without pause
    // the thread sleeps that long.
    TResult Lock(const AnsiString& path, int timeoutMs,
                 const std::function<void(int elapsedMs)>& pause = {});
    void Unlock();

    bool Held() const { return FFd >= 0; }
    // The locked file, open for reading.
    int Fd() const { return FFd; }

    static constexpr int PollIntervalMs = 50;

private:
    int FFd = -1;
};

enum class TFileWriteResult {
    Ok,
    CreateFailed, // the file or its temporary could not be created or opened (bad name, missing
                  // or read-only folder, read-only or non-regular target), or a rename was refused
    WriteFailed,  // not every byte reached the disk (a full disk), or a truncate or fsync failed;
                  // the file is as it was
    Torn,         // a rewrite in place failed after it began to write: the file holds part of
                  // the new bytes and part of the old, or is cut short
    Changed,      // a rewrite in place found the file changed since options.Expect (a writer
                  // without our lock): nothing was written
};

// What a symlink standing at the target's name means to the write.
enum class TSymlinkPolicy {
    Follow,  // the file it points to is written (a save reached through a link stays one)
    Replace, // the link itself is replaced by the new file (a copy never writes elsewhere)
};

// Where the bytes come from: a buffer, or an open regular file copied from its start in the
// kernel (copy_file_range, else sendfile, else read and write).
struct TFileSource {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    int Fd = -1; // when set, Size bytes of this file are copied instead of Data
};

struct TWriteOptions {
    TSymlinkPolicy Links = TSymlinkPolicy::Follow;
    // Rewrite the file in place where replacing it would not keep it whole: a folder that lets
    // no file be created, a file with other hard links, an owner, ACL or extended attribute the
    // new file cannot be given, a refused rename. A rewrite that fails half way leaves the file
    // torn, so it is allowed only behind a backup already on disk.
    bool MayRewrite = false;
    // A target that does not exist yet gets this mode less the umask.
    mode_t NewFileMode = 0666;
    // When set, the written file takes the mode of this open file (the save, for its backup)
    // instead of the old target's, and its owner, ACL and attributes where it can; failing to
    // give those is no reason to rewrite in place. An in-place rewrite whose mode cannot be set
    // to this one fails.
    int AttributesFrom = -1;
    // When set, the target must still be this file (the inode a lock holds), or the write fails;
    // a rewrite in place also requires its stat to be this one, so that it never writes over a
    // change it has not seen.
    const TFileStamp* Expect = nullptr;
};

// Writes the source to path. The file is replaced atomically when that keeps it whole: into a
// temporary file ".<name>.tmp-XXXXXX" in the target's folder, locked by this writer from its
// creation, given the old file's owner, mode, ACL and extended attributes, every byte written,
// flushed, then renamed over the target. Otherwise, when options.MayRewrite, the file is
// rewritten in place: every byte, truncated to the new size, flushed. A failed replace leaves
// the target exactly as it was and no temporary file behind. Temporaries of the same target
// that no writer holds (a crash left them) are removed first. When written is given it receives
// the stamp of the file as written.
TFileWriteResult WriteFile(const AnsiString& path, const TFileSource& source,
                           const TWriteOptions& options, TFileStamp* written = nullptr);

// Whether a replace of path is possible at all: its folder (after the symlinks at path) lets
// this process create a file. False with errno set when it does not (a read-only folder or
// file system); the folder's name goes to folder.
bool MayCreateBeside(const AnsiString& path, AnsiString& folder);

// WriteFile of a buffer by atomic replace alone; a new file gets newFileMode less the umask.
TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, mode_t newFileMode = 0666);

// Called, when set, after each read of the reads above, before the stat that checks it, with the
// attempt (from 0): lets a test change the file between the read and its check.
extern void (*ReadCheckpoint)(int attempt);

// Called, when set, at each step of WriteFile with the step's name: "open" once the temporary
// file exists or the file is open for its rewrite, "write" after each chunk, "truncate" after the
// rewrite's truncate, "fsync", "rename". Lets a test stop the process between any two steps to
// prove that no step leaves the target torn.
extern void (*WriteCheckpoint)(const char* step);

// Writes size bytes to fd at offset at, looping over short writes; a write that makes no
// progress (a full disk) is a failure, with errno ENOSPC.
bool PutAll(int fd, const uint8_t* data, size_t size, off_t at);
// Reads size bytes of fd from offset at, looping over short reads; the end of the file before
// size bytes is a failure. The descriptor's own offset is left alone.
bool ReadAllAt(int fd, uint8_t* data, size_t size, off_t at);

// Copies size bytes of the file in, from its start, to the file out, from its start, inside the
// kernel where it can (copy_file_range, else sendfile, else read and write), never asking past
// size; the offsets of both descriptors are left alone unless sendfile is the way. A source
// that ends early is a failure: the copy must be whole. afterChunk, when given, runs after each
// chunk (the write's checkpoints). False with errno set on failure.
bool CopyAllAt(int in, int out, size_t size, void (*afterChunk)() = nullptr);

// Copies the open regular file fd, from its start, to to by the rule of WriteFile (rewriting to
// in place where its folder lets no file be created), replacing a symlink at to rather than
// writing through it. The copy takes the source's permission bits, and its owner and
// attributes where it can. A target that is the source itself (another name of the same file,
// or the same name on a file system that ignores case) is refused. True when the copy was made.
bool CopyFileFrom(int fd, const AnsiString& to);
// CopyFileFrom of the regular file named from.
bool CopyFile(const AnsiString& from, const AnsiString& to);
// Opens the regular file at path for reading, without blocking and, when links is Replace,
// refusing a symlink at path; -1 when it is no regular file or cannot be opened.
int OpenRegularFile(const AnsiString& path, TSymlinkPolicy links = TSymlinkPolicy::Follow);

// Removes the name path. True when it was removed.
bool DeleteFile(const AnsiString& path);
