// A test's way into the system calls under the files: rtl's reads, writes, copies, temporaries
// and locks, and the version history. Before each such call the hook, when a test has set it,
// may make the call fail with an error code of its choosing, as though the system had returned
// it, so that a test can fail each step of a write in turn with each error a disk gives (after
// the way SQLite's test harness swaps its system calls). Unset, which it always is outside
// tests, a call costs one test of a pointer.
#pragma once

// The kinds of call, as a test counts them.
enum class TSysCall : unsigned char {
    Open,       // open, list or look at an existing file or folder
    Create,     // create a file: a temporary, the torn mark
    Mkdir,      // make a folder
    Lock,       // lock a file or folder
    Read,       // read a file's bytes
    Write,      // write a file's bytes
    Copy,       // copy a file's bytes in the kernel
    Truncate,   // cut a file to its size
    Chmod,      // set a file's or folder's permission bits
    Fsync,      // flush a file's bytes to disk
    SyncFolder, // flush a folder's names to disk
    Rename,     // give a file its name over whatever stood there
    Link,       // give a file another name
};

// Called, when set, before each call of those kinds: 0 lets the call be made; another value makes
// it fail with that code of the system (errno here) without being made.
extern int (*SysCallFault)(TSysCall call);

// Asks the hook (which is set); true when it fails the call, whose code is then the thread's
// last error, as the failed call would have left it.
bool FailSysCall(TSysCall call);

// True when this call is to fail (see above); the call is then not made.
inline bool CallFails(TSysCall call) { return SysCallFault && FailSysCall(call); }
