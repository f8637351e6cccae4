// The road of every write of a save, the same for each program that writes one (the editors,
// qfsave, the grid). In order, all under one lock:
//
//   lock    an exclusive flock on the save file itself, waited for at most SaveLockTimeoutMs
//           while the caller's Pause keeps its window alive; then no other writer of ours can
//           come between this write's look at the file and its end
//   guard   the file on disk compared with the image's Stamp (what Load read): the same stat
//           passes unread, another stat passes when the bytes are the same. A file another
//           program wrote (the game) is, for a caller with Records, read again and the
//           change set applied to it (MergeChanged decides the conflicts): every byte the
//           player did not change keeps its value on disk. Without Records it is written over
//           only when OverwriteChanged says so
//   version KeepVersion, when set, keeps the file as it is on disk before anything changes
//   backup  the locked file itself copied to its backup name and flushed; a failed backup
//           stops the write unless WriteWithoutBackup says so, and is asked only for a write
//           that can still succeed (a replace, or a rewrite in place behind a kept version);
//           a save whose last write was torn is not backed up (its .BAK is the good one)
//   write   the image replaced atomically where that keeps the file what it is, else (behind
//           a backup or a kept version only) rewritten in place; see WriteFile in rtl/fileutil.h
//   check   the game takes no lock: after the replace, the old file (still open here) is
//           compared with what the guard saw, and a write that landed in it is kept as a
//           version and told in Notice; a rewrite in place is read back for the same reason
//
// A caller that holds the lock from its load to its write (qfsave) locks first and loads
// after; the editors lock when the player writes. Texts are the windows' own, in ErrMsg.
#pragma once

#include "rtl/fileutil.h"
#include "savefile/records.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

#include <functional>

// How long a write waits for another writer before it gives up. Tests shorten it.
extern int SaveLockTimeoutMs;

// What the caller decides along the road. Every member may be left empty.
struct TSaveSteps {
    // Runs between attempts to take the lock while another writer holds it, with the time
    // waited so far; it should return after about TFileLock::PollIntervalMs. Empty: sleep.
    std::function<void(int elapsedMs)> Pause;
    // Compare the file on disk with the image's Stamp before writing. Off for a caller that
    // read no image from this save (a restore from its backup).
    bool Guard = true;
    // Asked when the file changed since it was loaded (or is gone) and there is no merge:
    // true writes over it. Empty: the write is declined.
    std::function<bool()> OverwriteChanged;
    // The records of the image being written (records.h). With them a file changed since its
    // load is read again under the lock, the change set planned against it and, unless
    // MergeChanged declines, the image made that file with the changes applied before the
    // rest of the road runs; after a write the load copy is the file written.
    TSaveRecords* Records = nullptr;
    // Asked with the plan (each change with its value on disk now) when the file changed.
    // Empty: the write is declined.
    std::function<TMergeChoice(const std::vector<TFieldChange>& plan)> MergeChanged;
    // Keeps the file as it is on disk (the locked descriptor) as a version before the backup,
    // and again after the write when another program wrote into the file meanwhile. False
    // stops the write with the text put into error; true with a text in error goes on with
    // the version not kept (the road then counts on no version). Empty: nothing is kept.
    std::function<bool(int savedFd, AnsiString& error)> KeepVersion;
    // The backup to make first, its names set as BackUp expects; nullptr: no backup (a
    // rewrite in place is then allowed only behind a kept version).
    TZubBackUpFile* BackUp = nullptr;
    // Asked with the backup's ErrMsg and the question to put (SaveNoBackUpQuestion, or
    // SaveVersionOnlyQuestion where only a rewrite in place behind the kept version can
    // write) when the backup failed: true writes without it. Empty: the write is declined.
    // Where neither a replace nor a kept version is possible nothing is asked (Refused).
    std::function<bool(const AnsiString& backupError, const AnsiString& question)>
        WriteWithoutBackup;
};

enum class TSaveResult {
    Written,  // the image is on disk; image.Stamp is the new file
    Busy,     // another writer held the lock to the end of the wait; ErrMsg says so
    Declined, // a question was answered no (or had no one to answer it); ErrMsg holds it
    Refused,  // no backup and no version could be made, and a replace is impossible: nothing
              // was asked or written; ErrMsg (SaveUnsafeText) says why
    Failed,   // ErrMsg holds the reason; the file on disk is as it was
    Torn,     // a rewrite in place failed part-way: the file on disk is damaged; ErrMsg
              // (SaveTornText) says where the file as it was lies and how to bring it back
};

class TSaveRoad {
public:
    TSaveRoad() = default;
    TSaveRoad(const TSaveRoad&) = delete;
    TSaveRoad& operator=(const TSaveRoad&) = delete;

    // Takes the lock of path before a load (qfsave), waiting as steps.Pause allows. False,
    // with the busy text in ErrMsg when the wait ran out, or Load's open-failure text when
    // path names no regular file that can be opened. Nothing at path is nothing to lock: true,
    // and the load reports it.
    bool Lock(const AnsiString& path, const TSaveSteps& steps);
    // Runs the road for image over image.FileName: the lock (unless Lock already took it for
    // that name), guard, version, backup, write. The lock is held until the road is destroyed.
    TSaveResult Save(TZubFileDump& image, const TSaveSteps& steps);

    AnsiString ErrMsg;
    // Set by Save, whatever its result, when another program wrote into the save during this
    // write (SaveRacedText, or why that state could not be kept); "" otherwise. Show it after
    // the result's own message.
    AnsiString Notice;

private:
    TFileLock::TResult TakeLock(const AnsiString& path, const TSaveSteps& steps);
    // What the guard sees of the locked file: its stat, and the digest of its bytes (the
    // loaded one when the stat is the loaded one's, else read; 0 when they cannot be read).
    static TFileStamp Seen(const TFileStamp& loaded, int fd);
    // Whether another program wrote into fd since expected (stat, then bytes), and, when it did,
    // keeps that state as a version (once the writer has finished) and sets Notice.
    // expected is what the guard saw, or for a file rewritten in place what was written.
    bool CheckAfterWrite(const AnsiString& path, int fd, const TFileStamp& expected, bool rewritten,
                         const TSaveSteps& steps);
    // Marks the save torn and says where the file as it was lies.
    TSaveResult Torn(const AnsiString& path, const TSaveSteps& steps, bool backedUp,
                     bool versionKept);
    // Decides, after a failed backup, whether and how the write may go on: MayRewrite for a
    // rewrite behind the kept version. False with the result in result when it may not.
    bool WithoutBackup(const AnsiString& path, const TSaveSteps& steps, bool versionKept,
                       const AnsiString& historyError, bool& mayRewrite, TSaveResult& result);
    // Reads the changed file fd and makes the image that file with the change set applied, as
    // steps.MergeChanged chooses; Written when the road goes on.
    TSaveResult Merge(TZubFileDump& image, int fd, const TSaveSteps& steps);

    TFileLock FLock;
    AnsiString FLocked; // the path the lock was taken for
    bool FLockTaken = false;
};

// The texts of the road, with %s the save's name as loaded.
AnsiString SaveBusyText(const AnsiString& path);
AnsiString SaveChangedText(const AnsiString& path);
// The question before a merge: count values of the player's go into the file as it is now.
AnsiString SaveMergeText(const AnsiString& path, size_t count);
extern const char SaveNoBackUpQuestion[];
// Asked in place of SaveNoBackUpQuestion where the folder takes no new file, behind a version.
extern const char SaveVersionOnlyQuestion[];
// Refused: neither a backup nor a version (caption 確認, MB_OK | MB_ICONSTOP).
AnsiString SaveUnsafeText(const AnsiString& path, const AnsiString& reason);
// A torn save (MB_ICONSTOP): backup is the .BAK that holds it as it was, "" when none does;
// inHistory whether the history does.
AnsiString SaveTornText(const AnsiString& path, const AnsiString& backup, bool inHistory);
// Another program wrote into the save during the write (caption 確認, MB_OK | MB_ICONWARNING).
AnsiString SaveRacedText(const AnsiString& path);
AnsiString SaveRacedLostText(const AnsiString& path, const AnsiString& error);
// A rewrite in place that found the file changed just before it wrote, and wrote nothing.
AnsiString SaveChangedBeforeRewriteText(const AnsiString& path);
