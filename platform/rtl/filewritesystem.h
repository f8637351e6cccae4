// The system's part of the whole writes (rtl/filewrite.h), for filewrite.cpp alone:
// filewrite_posix.cpp and filewrite_win32.cpp each give these, and filewrite.cpp makes WriteFile
// and MayCreateBeside of them once.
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
