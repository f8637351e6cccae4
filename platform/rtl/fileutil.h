// Whole-file access for the save image and the backup copy. A save is read and written whole,
// so the only file operations the program needs are: read a whole regular file, write a whole
// file so that a crash, a full disk or a failed write never leaves it torn, copy a file through
// that same write, and delete a file. Paths are the operating system's bytes, never re-encoded.
#pragma once

#include "rtl/sysutils.h"

#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                       -1, 0);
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

enum class TFileReadResult {
    Ok,
    OpenFailed, // missing, unreadable, or not a regular file (folder, FIFO, device)
    ReadFailed, // fewer bytes could be read than the file's size
    NoMemory,   // the file is larger than maxSize, or its buffer could not be allocated
};

// Replaces data by the whole content of the regular file at path; data is untouched unless the
// result is Ok. Opening never blocks (a FIFO is refused, not waited on). When mode is given it
// receives the file's permission bits.
TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize = SIZE_MAX,
                              mode_t* mode = nullptr);

// As ReadWholeFile, but reads only the first length bytes of a longer file: for a reader that
// needs nothing past them, whose cost then stays the same however large the file grows.
TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length);

enum class TFileWriteResult {
    Ok,
    CreateFailed, // the file could not be created: bad name, missing or read-only folder,
                  // read-only or non-regular target
    WriteFailed,  // not every byte reached the disk (a full disk), or the rename failed
};

// What a symlink standing at the target's name means to the write.
enum class TSymlinkPolicy {
    Follow,  // the file it points to is replaced (a save reached through a link stays one)
    Replace, // the link itself is replaced by the new file (a copy never writes elsewhere)
};

// Writes size bytes to path atomically: into a temporary file ".<name>.tmp-XXXXXX" created
// exclusively in the target's folder, every byte written, flushed to disk, given the old file's
// permission bits (and owner, where allowed), then renamed over the target. On any failure the
// target is exactly as it was and the temporary file is gone. Temporary files of the same target
// left by an earlier crash are removed. A new file gets newFileMode less the umask.
TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, mode_t newFileMode = 0666);

// Called, when set, at each step of WriteWholeFile with the step's name: "open" once the
// temporary file exists, "write" after each chunk, "fsync", "rename". Lets a test stop the
// process between any two steps to prove that no step leaves the target torn.
extern void (*WriteCheckpoint)(const char* step);

// Copies the regular file from to to through WriteWholeFile, replacing a symlink at to. A new
// target takes the source's permission bits. True when the copy was made.
bool CopyFile(const AnsiString& from, const AnsiString& to);

// Removes the name path. True when it was removed.
bool DeleteFile(const AnsiString& path);
