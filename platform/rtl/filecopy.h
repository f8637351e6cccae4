// Copies of a whole open file: the backup of a save, a version of the history, a damaged
// settings file set aside.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstddef>

// Copies size bytes of the file in, from its start, to the file out, from its start, inside the
// kernel where it can, never asking past size; the offsets of both handles are left alone unless
// the kernel's way needs them. A source that ends early is a failure (EIO): the copy must be
// whole. afterChunk, when given, runs after each chunk (the write's checkpoints).
TSysError CopyAllAt(const TFd& in, const TFd& out, size_t size, void (*afterChunk)() = nullptr);

// CopyAllAt into an empty file, sharing the blocks instead (a reflink) where the file system can:
// the copy then costs nothing and stays as it is when either file is later written.
TSysError CloneAllAt(const TFd& in, const TFd& out, size_t size);

// Copies the open regular file, from its start, to to by the rule of WriteFile (rewriting to in
// place where its folder lets no file be created), replacing a symlink at to rather than writing
// through it. The copy takes the source's permission bits, and its owner and attributes where it
// can. A target that is the source itself (another name of the same file, or the same name on a
// file system that ignores case) is refused.
TSysError CopyFileFrom(const TFd& file, const AnsiString& to);
// CopyFileFrom of the regular file named from.
TSysError CopyFile(const AnsiString& from, const AnsiString& to);
