// Folders the program keeps files of its own in (the version history). A folder is held open
// while its entries are used, so that one swapped for a link meanwhile is never written through:
// on POSIX its entries are reached through its descriptor; on Windows the held handle keeps the
// folder from being renamed or removed.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/fileread.h"
#include "rtl/filestamp.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstdint>
#include <functional>

// The separator this system writes between a folder and a name in a path: '/', or '\\'.
extern const char PathDelim;
// The path of name in folder, spelt the system's way: a path the program makes is shown to the
// player in messages, and on Windows reads "C:\\Users\\...\\qfedit\\history" as the system's own.
inline AnsiString PathIn(const AnsiString& folder, const AnsiString& name)
{
    return folder + PathDelim + name;
}

class TFolder {
public:
    enum TStatus {
        Opened,
        Missing,   // nothing at the name, and it was not to be made
        NotOurs,   // a link or a file stands at a child folder's name
        NotFolder, // the name holds no folder
        OtherUser, // another user's folder
        Failed,    // Error says why
    };
    using TOpenResult = TResult<TStatus>;

    enum TLock {
        Locked,
        Busy,       // another holds the folder's lock
        NoLocks,    // the file system keeps none
        LockFailed, // Error says why
    };
    using TLockResult = TResult<TLock>;

    // Opens the folder at path, links on the way followed; with create, makes it and the folders
    // above it first, open to this user alone. A folder must be this user's, and is closed to
    // others where the system has such bits (the owner's own bits are the owner's choice). When
    // it fails, Path() names the folder that failed (one above, when that could not be made).
    static TOpenResult Open(const AnsiString& path, bool create, TFolder& folder);
    // Opens the child folder name the same way, never through a link.
    TOpenResult OpenChild(const AnsiString& name, bool create, TFolder& child) const;

    bool Valid() const { return FHandle.Valid(); }
    const AnsiString& Path() const { return FPath; }
    AnsiString PathOf(const AnsiString& name) const { return PathIn(FPath, name); }

    // One attempt at the folder's own exclusive lock, held while this is open.
    TLockResult TryLock() const;
    // The regular file at name, never through a link.
    TOpenedFile OpenFile(const AnsiString& name) const;
    // Whether a regular file stands at name (a link is not followed), and its size.
    bool HasFile(const AnsiString& name, int64_t* size = nullptr) const;
    // Whether anything stands at name. With why, a look that failed for another reason than
    // nothing standing there gives its error there.
    bool HasEntry(const AnsiString& name, TSysError* why = nullptr) const;
    // Makes an empty file at name when none is there, on the disk with its entry.
    TSysError Touch(const AnsiString& name) const;
    TSysError Remove(const AnsiString& name) const;
    // Gives the entry name the name newName in target (which may be this folder), never over
    // anything that stands there.
    TSysError MoveTo(const AnsiString& name, const TFolder& target,
                     const AnsiString& newName) const;
    // Removes the empty child folder name, open as child, which is closed after.
    TSysError RemoveChild(const AnsiString& name, TFolder& child) const;
    // Calls each with the name of every entry; the error when the folder cannot be listed.
    TSysError ForEach(const std::function<void(const AnsiString& name)>& each) const;
    // Puts the folder's entries (a rename, a removal) on the disk where the system lets it.
    void Sync() const;

private:
    TFd FHandle;
    AnsiString FPath;
    mutable TFd FLock; // Windows: the handle of the lock's file
};

// What a search of folders meets: an entry's name, and what the listing alone says it is: a
// regular file, a folder (not through a link), or neither (a link, or a listing that does not
// tell: ask IsFileAt, or list it as a folder).
struct TFolderEntry {
    AnsiString Name;
    bool RegularFile = false;
    bool Folder = false;
};
// Calls each with every entry of the folder at path (links followed) but "." and "..", until each
// returns false. False when no folder could be opened there; id, when given, then receives the
// identity of the folder that was listed, so that a search knows a folder it reached twice
// without a look of its own.
bool ListFolder(const AnsiString& path, const std::function<bool(const TFolderEntry& entry)>& each,
                TFileIdentity* id = nullptr);
// The identity of the folder at path, links followed; false when no folder is there.
bool FolderIdentity(const AnsiString& path, TFileIdentity& id);
// Whether a regular file is at path, links followed.
bool IsFileAt(const AnsiString& path);
// What stands at the name path itself, a link not followed: nothing (or nothing that can be
// asked), a regular file, or anything else (a link, a folder, a pipe, a device).
// With why, a None says why: an error NoFileThere knows when nothing is there.
enum class TEntryKind { None, File, Other };
TEntryKind EntryKindAt(const AnsiString& path, TSysError* why = nullptr);
// Whether path names its place from a root (the root folder; on Windows a drive's or a server's)
// rather than from the current folder.
bool IsAbsolutePath(const AnsiString& path);
// The process's current folder; empty when it cannot be found.
AnsiString CurrentFolder();

// The real path of path, its links resolved; for a name that is not there, its folder's real path
// and its name, so that what was kept of a file that has gone can still be found. Empty when
// neither can be found (the error is the system's last).
AnsiString RealPath(const AnsiString& path);
