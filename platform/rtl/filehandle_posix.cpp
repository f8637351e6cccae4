/*
 * Closes descriptors and maps large buffers with mmap.
 */
#include "rtl/filehandle.h"

#include <sys/mman.h>
#include <unistd.h>

void TFd::Close()
{
    // Release empties the handle first, so a second Close, or the destructor after one, does
    // nothing.
    if (Valid())
        close(static_cast<int>(Release()));
}

void* MapBufferMemory(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void UnmapBufferMemory(void* p, size_t bytes) noexcept { munmap(p, bytes); }
