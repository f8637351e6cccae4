/*
 * Keeps the hook, and sets errno only when it fails a call.
 */
#include "rtl/sysfault.h"

#include <cerrno>

int (*SysCallFault)(TSysCall call) = nullptr;

bool FailSysCall(TSysCall call)
{
    const int code = SysCallFault(call);
    if (code != 0)
        errno = code;
    return code != 0;
}
