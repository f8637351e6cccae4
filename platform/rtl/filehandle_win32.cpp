/*
 * Closes handles and takes large buffers from VirtualAlloc.
 */
#include "rtl/filehandle.h"

#include "rtl/win32file.h"

void TFd::Close()
{
    if (Valid())
        CloseHandle(reinterpret_cast<HANDLE>(Release()));
}

void* MapBufferMemory(size_t bytes)
{
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// MEM_RELEASE demands a size of 0 and frees the whole reservation, so bytes goes unused.
void UnmapBufferMemory(void* p, size_t) noexcept { VirtualFree(p, 0, MEM_RELEASE); }
