// Temporary files: where a file is written before it takes its real name, so that no reader ever
// meets it half-written. The temporaries of a file named name are ".<name>.tmp-XXXXXX" in its
// folder (six letters or digits), so that a crash's leftovers are told from every other file. The
// whole writes and the version history make theirs here.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstdint>

// A temporary file, locked by its writer from its creation, so that no sweep takes it for a
// leftover; its name is removed when it goes unless it was placed.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    ~TTemporaryFile();
    TTemporaryFile(TTemporaryFile&& other) noexcept;
    TTemporaryFile& operator=(TTemporaryFile&&) = delete;
    TTemporaryFile(const TTemporaryFile&) = delete;

    // A new temporary file of target (a path) in target's folder, with mode less the umask.
    // Error says why there is none.
    static TTemporaryFile Create(const AnsiString& target, uint32_t mode);

    bool Valid() const { return File.Valid(); }
    // Gives the temporary file its real name: replacing whatever stands at path, or, when
    // exclusive, failing (EEXIST) when anything does. On Windows the handle is closed by it.
    TSysError PlaceAt(const AnsiString& path, bool exclusive);

    TFd File;
    AnsiString Path;
    TSysError Error;

private:
    bool FPlaced = false;
};

// The names: TemporaryStem gives ".<name>.tmp-" of a file's name (without its folder), a
// temporary's name is the stem and RandomTemporarySuffix(), and IsTemporaryOf tells a folder's
// entry that is one. A name is tried TemporaryNameAttempts times before its folder is given up.
AnsiString TemporaryStem(const AnsiString& name);
AnsiString RandomTemporarySuffix();
bool IsTemporaryOf(const AnsiString& entry, const AnsiString& stem);
constexpr int TemporaryNameAttempts = 100;

// Removes temporary files of target that a crashed write left behind: those no writer holds.
void SweepTemporaries(const AnsiString& target);
