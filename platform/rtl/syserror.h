// How a failed system call is reported from rtl up: the step that was being done, the system's
// own code and the system it comes from. The code is kept as the system gave it and turned into
// text only at the edge (SysErrorMessage), where a message is shown; everything in between
// passes it on untouched.
#pragma once

#include "rtl/sysutils.h"

#include <cerrno>

enum class TErrorDomain : unsigned char {
    None,    // no error
    Posix,   // an errno value
    Win32,   // a GetLastError value
    Program, // one of TProgramError: a refusal of this program that no system call made
};

// The refusals no system call makes.
enum TProgramError : int {
    NotRegularFile = 1, // a folder, FIFO or device where a file belongs
    FileChanging,       // another program wrote the file since it was read
    SameFileTwice,      // a copy onto the very file it copies
    HeadOnlyImage,      // a write of an image that holds only the head of its file
};

struct TSysError {
    // A short stable label of what was being done: "open", "lock", "read", "write", "fsync",
    // "rename", "create", "stat", "copy", "allocate", "list", "remove", "mkdir".
    const char* Step = "";
    int Code = 0;
    TErrorDomain Domain = TErrorDomain::None;

    bool Failed() const { return Domain != TErrorDomain::None; }
    bool operator==(const TSysError& o) const { return Code == o.Code && Domain == o.Domain; }
};

// The outcome of an operation with more than one way to end: its status, and when it failed,
// the error of the step that failed (none for a refusal the status says all of).
template <class TStatus>
struct TResult {
    TStatus Status{};
    TSysError Error;

    bool operator==(TStatus s) const { return Status == s; }
    bool operator!=(TStatus s) const { return Status != s; }
};

// The error the last system call of this thread left (errno, or GetLastError on Windows), labelled
// with step.
TSysError LastSysError(const char* step);
// An error of this system's code.
TSysError SysError(const char* step, int code);
TSysError ProgramError(const char* step, TProgramError code);
// The system's own codes for failures rtl finds itself: a file larger than can be held (EFBIG), no
// memory for its buffer (ENOMEM), a file that ended before the bytes it was to hold (EIO).
TSysError FileTooLarge(const char* step);
TSysError OutOfMemory(const char* step);
TSysError EndedEarly(const char* step);
// Whether the error says that the name was taken already (EEXIST), and whether it says that no
// file stands at the name: nothing, or a folder (ENOENT, ENOTDIR, EISDIR).
bool NameTaken(const TSysError& error);
bool NoFileThere(const TSysError& error);
// Whether the error says that nothing at all stands at the name, not even a folder (ENOENT,
// ENOTDIR).
bool NothingThere(const TSysError& error);

// The reason as a person reads it: the Japanese words for the errors a player meets on files
// ("ディスクに空きがありません"), the system's own text (strerror, FormatMessage) for the others.
// The only place where an error becomes text.
AnsiString SysErrorMessage(const TSysError& error);
// SysErrorMessage's part for an error of a system (Posix, Win32 domain), in the system's part.
AnsiString SystemErrorMessage(const TSysError& error);

// The end of an operation whose failure a person is told of: Ok, or the message to show and the
// system's reason under it, when a system call failed.
struct TOutcome {
    bool Ok = true;
    AnsiString Message;
    TSysError Error;

    static TOutcome Success() { return {}; }
    static TOutcome Failure(const AnsiString& message, TSysError error = {})
    {
        return {false, message, error};
    }
};
