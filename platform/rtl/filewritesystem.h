// The system's part of the whole writes (rtl/filewrite.h), for rtl's writes alone:
// filewrite_posix.cpp and filewrite_win32.cpp each give these steps, and filewrite.cpp makes
// WriteFile, MayCreateBeside and the rewrite in place of them once.
#pragma once

#include "rtl/filewrite.h"

// Follows the links at path (symbolic links; on Windows junctions too) to the name that finally
// holds, or will hold, the file; a name that is no link, or nothing, is its own.
TSysError ResolveLinks(AnsiString& path);
// WriteFile of target, a name that is the file's own (its links resolved, or to be replaced).
TFileWriteResult WriteResolved(const AnsiString& target, const TFileSource& source,
                               const TWriteOptions& options, TFileStamp* written);
// The folder that holds target's name: "." for a bare name, the root or the drive for a name
// in it.
AnsiString FolderOfTarget(const AnsiString& target);
// Whether this process may create a file in folder, beside target; why not when it may not.
TSysError MayCreateIn(const AnsiString& folder, const AnsiString& target);
// Cuts file to size bytes (or grows it with zeros to them).
TSysError TruncateFile(const TFd& file, int64_t size);
// Gives file, about to be rewritten in place, the permission bits of options.AttributesFrom when
// that is set (POSIX); a Windows file keeps its own ACL.
TSysError GiveRewrittenMode(const TFd& file, const TWriteOptions& options);

// The rewrite in place of the old file, open for writing, that WriteResolved falls back on:
// refused (Changed) when the file is no longer options.Expect, then every byte or only the
// changes' runs, truncated to the new size, flushed. Any failure from the first byte on leaves
// the file Torn.
TFileWriteResult RewriteInPlace(const TFd& file, const TFileSource& source,
                                const TWriteOptions& options, TFileStamp* written);
