// An open file and the buffers files are read into. TFd owns the system's handle of an open file
// (a descriptor here) and closes it when it goes; every handle rtl gives out is one. Handles are
// not inherited by a program started from ours (the help viewer), so it holds no file and no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The system's handle of an open file: a descriptor, or a HANDLE where that is the system's.
using TNativeFile = intptr_t;
constexpr TNativeFile NoNativeFile = -1;

class TFd {
public:
    TFd() = default;
    explicit TFd(TNativeFile handle) : FHandle(handle) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : FHandle(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept
    {
        std::swap(FHandle, other.FHandle);
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    TNativeFile Get() const { return FHandle; }
    bool Valid() const { return FHandle != NoNativeFile; }
    // Hands the handle over; this one then owns none.
    TNativeFile Release() { return std::exchange(FHandle, NoNativeFile); }
    void Close();

private:
    TNativeFile FHandle = NoNativeFile;
};

// Memory for a large buffer, made by the system at once (see TFileBufferAllocator); throws
// std::bad_alloc when there is none.
void* MapBufferMemory(size_t bytes);
void UnmapBufferMemory(void* p, size_t bytes) noexcept;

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
        return static_cast<T*>(MapBufferMemory(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) < MappedBytes)
            std::allocator<T>::deallocate(p, n);
        else
            UnmapBufferMemory(p, n * sizeof(T));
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
