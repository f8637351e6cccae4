/*
 * Resolves /proc/self/exe; readlink adds no terminator, so its count gives the length.
 */
#include "vcl/programpath.h"

#include <climits>
#include <unistd.h>

AnsiString ProgramPath()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? AnsiString(buf, static_cast<size_t>(n)) : AnsiString("qfedit");
}
