// Whole writes of a file: a save, its backup, the settings. A file is written so that a crash, a
// full disk or a failed write never leaves it torn: a new file replaces it whole where that keeps
// it what it is, and a rewrite in place is allowed only behind a copy of it already on disk.
#pragma once

#include "rtl/fileread.h"
#include "rtl/filestamp.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class TFileWrite {
    Ok,
    CreateFailed, // the file or its temporary could not be created or opened (bad name, missing
                  // or read-only folder, read-only or non-regular target), or a rename was refused
    WriteFailed,  // not every byte reached the disk (a full disk), or a truncate or fsync failed;
                  // the file is as it was
    Torn,         // a rewrite in place failed after it began to write: the file holds part of
                  // the new bytes and part of the old, or is cut short
    Changed,      // a rewrite in place, or the copy of a replace with changes, found the file
                  // changed since options.Expect (a writer without our lock): nothing was written
};
// What a write did; for a replace, also when its rename put the new file in place (the steady
// clock read just after the rename returned): a program that opened the old file before then
// may write on into it, through its descriptor, for a moment after. A rewrite in place or a
// failed write leaves the clock's epoch.
struct TFileWriteResult : TResult<TFileWrite> {
    TFileWriteResult(TFileWrite status = {}, TSysError error = {},
                     std::chrono::steady_clock::time_point renamed = {})
        : TResult<TFileWrite>{status, error}, Renamed(renamed)
    {
    }
    std::chrono::steady_clock::time_point Renamed;
};

// Bytes to put at a place of a file: one run of a change set.
struct TFilePatch {
    int64_t At = 0;
    std::vector<uint8_t> Bytes;
};

// Where the bytes come from: a buffer, or an open regular file copied from its start in the
// kernel where it can, or that file itself with a few bytes changed.
struct TFileSource {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    const TFd* From = nullptr; // when set, Size bytes of this file are copied instead of Data
    // When set, From is the target itself (the file its writer holds locked) and the file
    // written is From with these runs put over it: a replace copies From into the temporary
    // (shared blocks where the file system can) and writes the runs, a rewrite in place writes
    // the runs alone. Every byte outside them is the file's own, as it is at the write.
    const std::vector<TFilePatch>* Changes = nullptr;
};

struct TWriteOptions {
    TSymlinkPolicy Links = TSymlinkPolicy::Follow;
    // Rewrite the file in place where replacing it would not keep it whole: a folder that lets
    // no file be created, a file with other hard links, an owner, ACL or extended attribute the
    // new file cannot be given, a refused rename. A rewrite that fails half way leaves the file
    // torn, so it is allowed only behind a backup already on disk.
    bool MayRewrite = false;
    // A target that does not exist yet gets these permission bits less the umask.
    uint32_t NewFileMode = 0666;
    // When set, the written file takes the permission bits of this open file (the save, for its
    // backup) instead of the old target's, and its owner, ACL and attributes where it can;
    // failing to give those is no reason to rewrite in place. An in-place rewrite whose mode
    // cannot be set to this one fails.
    const TFd* AttributesFrom = nullptr;
    // When set, the target must still be this file (the one a lock holds), or the write fails;
    // a rewrite in place also requires its stat to be this one, so that it never writes over a
    // change it has not seen, and so does a replace from the file with changes, after its copy:
    // a copy that a writer without the lock changed meanwhile may hold a mix (Changed).
    const TFileStamp* Expect = nullptr;
};

// Writes the source to path. The file is replaced atomically when that keeps it whole: into a
// temporary file (tempfile.h) in the target's folder, given the old file's owner, mode, ACL and
// extended attributes, every byte written, flushed, then renamed over the target. Otherwise,
// when options.MayRewrite, the file is rewritten in place: every byte, truncated to the new size,
// flushed. A failed replace leaves the target exactly as it was and no temporary file behind.
// Temporaries of the same target that no writer holds (a crash left them) are removed first.
// When written is given it receives the stamp of the file as written. A failure carries the
// error of the step that failed.
TFileWriteResult WriteFile(const AnsiString& path, const TFileSource& source,
                           const TWriteOptions& options, TFileStamp* written = nullptr);

// WriteFile of a buffer by atomic replace alone; a new file gets newFileMode less the umask.
TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, uint32_t newFileMode = 0666);

// Whether a replace of path is possible at all: its folder (after the symlinks at path) lets this
// process create a file. Error, when it does not, is why (a read-only folder or file system).
struct TFolderCheck {
    AnsiString Folder;
    TSysError Error;
};
TFolderCheck MayCreateBeside(const AnsiString& path);

// Writes size bytes to the file at offset at, looping over short writes; a write that makes no
// progress (a full disk) fails with ENOSPC.
TSysError PutAll(const TFd& file, const uint8_t* data, size_t size, int64_t at);

// The steps every write takes: the whole source written into file from its start, with the
// checkpoint "write" after each chunk (after the copy and after the runs, for a source with
// changes); the runs alone, into the file they change; and a step's checkpoint.
TSysError WriteSource(const TFd& file, const TFileSource& source);
TSysError WriteChanges(const TFd& file, const std::vector<TFilePatch>& changes);
// Whether a replace from the file with changes must give way: the file changed since Expect
// (it was checked after the copy, so the temporary may hold a mix).
bool SourceMoved(const TFileSource& source, const TWriteOptions& options);
void ReachCheckpoint(const char* step);

// Puts every byte written to the file on the disk (fsync, FlushFileBuffers).
TSysError FlushFile(const TFd& file);
// Gives to the permission bits of from (POSIX); a Windows file takes its folder's ACL as it is
// made, and nothing is given.
TSysError GivePermissionsOf(const TFd& from, const TFd& to);

// Removes the name path.
TSysError DeleteFile(const AnsiString& path);

// Called, when set, at each step of WriteFile with the step's name: "open" once the temporary
// file exists or the file is open for its rewrite, "write" after each chunk, "truncate" after the
// rewrite's truncate, "fsync", "rename"; and "settled" from the save road, once it has waited
// after a replace for a late write into the old file. Lets a test stop the process between any
// two steps to prove that no step leaves the target torn.
extern void (*WriteCheckpoint)(const char* step);
