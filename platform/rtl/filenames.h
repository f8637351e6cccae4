// File-name helpers of the class library's kind.
#pragma once

#include "rtl/sysutils.h"

// What separates a path's components on this system: "/" on POSIX; on Windows '\\', '/' and the
// colon after a drive letter.
extern const char PathDelimiters[];

// `path` with the extension of its last component (from that component's last '.') replaced
// by `ext`, or `ext` appended when the component has no '.': "/opt/q.f/qfedit" gives
// "/opt/q.f/qfedit.HLP", "/x/qfedit.bin" gives "/x/qfedit.HLP".
AnsiString ChangeFileExt(const AnsiString& path, const AnsiString& ext);

// The folder of `path`: all before its last separator ("/a/User1.qf" gives "/a", "/User1.qf"
// gives "/", "C:\\User1.qf" gives "C:\\"), or "" when it has none.
AnsiString ExtractFileDir(const AnsiString& path);

// The last component of `path`: all after its last separator ("/a/User1.qf" gives "User1.qf"),
// or the whole path when it has none.
AnsiString ExtractFileName(const AnsiString& path);
