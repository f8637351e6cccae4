// The owner's channel is the viewer's standard input, the read end of a pipe: the owner's end
// closed, or the owner gone, fails the read with a broken pipe.
#include "helplink/ownerlink.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

size_t ReadFromOwner(char* buffer, size_t size)
{
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &n, nullptr))
        return 0;
    return n;
}
