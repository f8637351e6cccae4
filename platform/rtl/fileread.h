// Whole-file reads of the save image and of the backup: a save is read whole, from a regular
// file only, and what was read is stamped so that a later write can tell whether the file
// changed meanwhile. Paths are the operating system's bytes, never re-encoded.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/filestamp.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What a symlink standing at a file's name means.
enum class TSymlinkPolicy {
    Follow,  // the file it points to is the file (a save reached through a link stays one)
    Replace, // the link itself is the name: a read refuses it, a write replaces it (a copy
             // never writes elsewhere)
};

enum class TFileRead {
    Ok,
    OpenFailed, // missing, unreadable, or not a regular file (folder, FIFO, device)
    ReadFailed, // fewer bytes could be read than the file's size
    NoMemory,   // the file is larger than maxSize, or its buffer could not be allocated
    Changing,   // another program kept writing the file while it was read, every time (the
                // status says all: no error comes with it)
};
using TFileReadResult = TResult<TFileRead>;

// How many times a file that changed while it was read is read again before it is refused, and
// how long the first pause between two reads lasts (each pause doubles it): a writer that takes
// no lock (the game) is given that long to finish its write.
constexpr int ReadAttempts = 5;
constexpr int ReadRetryPauseMs = 10;
// A file written in place less than this before its read began may still be being written (a
// write sets the times before its bytes land, and a writer may be given no processor for a
// while): it is read again once it has held still that long. A file renamed into place after its
// write (ours are) is read once. A writer that holds still longer half way cannot be told from
// one that is done by any reader that takes no lock.
constexpr int ReadSettleMs = 50;
// The coarsest tick of the clock a file system stamps its times by (a jiffy at 100 Hz here,
// 15.6 ms on Windows): a stamp may lag the write by that much.
constexpr int FileClockTickMs = 16;

// Replaces data by the whole content of the regular file at path; data is untouched unless the
// result is Ok. Opening never blocks (a FIFO is refused, not waited on). When stamp is given it
// receives the stamp of what was read. The file is asked for its stat before the read and after
// it; a read counts only when both are the same and the bytes read are the size: a file that
// changed meanwhile (a writer without our lock rewrote it in place) is read again, up to
// ReadAttempts times, then refused as Changing; a file changed within ReadSettleMs before the
// read is read again once it has held still that long. A half-written state is never handed on
// unless its writer held still longer than that.
TFileReadResult ReadWholeFile(const AnsiString& path, TByteBuffer& data, size_t maxSize = SIZE_MAX,
                              TFileStamp* stamp = nullptr);
// The same for an open regular file, read from its start whatever its position.
TFileReadResult ReadWholeFd(const TFd& file, TByteBuffer& data, size_t maxSize = SIZE_MAX,
                            TFileStamp* stamp = nullptr);
// As ReadWholeFile, but reads only the first length bytes of a longer file: for a reader that
// needs nothing past them, whose cost then stays the same however large the file grows. The
// stamp's size is the whole file's, its digest that of the bytes read. spare, when given, lends
// its memory to the read and holds data's former bytes after an Ok (else anything): a reader of
// many files that passes the same one allocates nothing once both have grown.
TFileReadResult ReadFileHead(const AnsiString& path, TByteBuffer& data, size_t length,
                             TFileStamp* stamp = nullptr, TByteBuffer* spare = nullptr);
// The same for an open regular file, read from its start whatever its position.
TFileReadResult ReadFdHead(const TFd& file, TByteBuffer& data, size_t length,
                           TFileStamp* stamp = nullptr, TByteBuffer* spare = nullptr);

// The digest of the whole open regular file, read in chunks through one small buffer (no copy
// of the file in memory), with the stamp it had; Changing when its stat moved during the read.
TFileReadResult DigestWholeFd(const TFd& file, TFileStamp& stamp);

struct TOpenedFile {
    TFd File; // not valid when the open failed
    TSysError Error;
};
// Opens the regular file at path for reading, without blocking and, when links is Replace,
// refusing a symlink at path. A name that is no regular file fails with NotRegularFile.
TOpenedFile OpenRegularFile(const AnsiString& path, TSymlinkPolicy links = TSymlinkPolicy::Follow);

// What another program hands over (a file to import): the whole of a regular file or a named
// pipe, at most maxSize bytes. Opening never blocks: a pipe without a writer reads as empty. A
// folder or a device (a terminal, /dev/zero) is refused as no such file.
enum class TStreamRead {
    Ok,
    OpenFailed, // Error says why
    Folder,
    NotFile,
    ReadFailed,
    TooLarge,
};
TResult<TStreamRead> ReadStream(const AnsiString& path, size_t maxSize, std::string& bytes);

// Nothing when the open file is a regular file; the error of asking it, or NotRegularFile (a
// folder, FIFO or device).
TSysError CheckRegularFile(const TFd& file);

// Reads size bytes of the file from offset at, looping over short reads; the end of the file
// before size bytes is a failure (EIO). The handle's own offset is left alone.
TSysError ReadAllAt(const TFd& file, uint8_t* data, size_t size, int64_t at);
// Whether the file holds a byte at offset at: a look past what was read for a file that grew, no
// read of its bytes (a failure to look says none).
bool HasByteAt(const TFd& file, int64_t at);

// Called, when set, after each read of the reads above, before the stat that checks it, with the
// attempt (from 0): lets a test change the file between the read and its check.
extern void (*ReadCheckpoint)(int attempt);
