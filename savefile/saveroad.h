// The road of every write of a save, the same for each program that writes one (the editors,
// qfsave, the grid): see savefile/README.md, The road. Texts are the windows' own, in ErrMsg.
#pragma once

#include "rtl/filelock.h"
#include "rtl/filewrite.h"
#include "savefile/records.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

#include <chrono>
#include <functional>

// How long a write waits for another writer before it gives up, unless its steps say otherwise.
constexpr int DefaultSaveLockTimeoutMs = 10000;

// What the history step did with the file on disk.
struct THistoryKeep {
    enum TStatus {
        Kept,
        NotKept, // the write goes on without a version (the road then counts on none)
        Stop,    // the write stops, with Message as its text
    } Status = Kept;
    AnsiString Message; // why it was not kept
};

// The history step of a caller that goes on without a version it could not keep.
THistoryKeep HistoryKeepOf(const TOutcome& added);

// What the caller decides along the road. Every member may be left empty.
struct TSaveSteps {
    // Runs between attempts to take the lock while another writer holds it, with the time
    // waited so far; it should return after about TFileLock::PollIntervalMs. Empty: sleep.
    std::function<void(int elapsedMs)> Pause;
    // How long to wait for another writer before the road gives up (Busy).
    int LockTimeoutMs = DefaultSaveLockTimeoutMs;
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
    // With Records: a change set that is empty (before the guard, or after a merge) writes
    // nothing, no version and no backup either (Unchanged): qfsave's set and import. A window's
    // write writes the file whatever changed, as its player asked.
    bool UnchangedWritesNothing = false;
    // Asked with the plan (each change with its value on disk now) when the file changed.
    // Empty: the write is declined.
    std::function<TMergeChoice(const std::vector<TFieldChange>& plan)> MergeChanged;
    // Keeps the file as it is on disk (the locked file) as a version before the backup, and
    // again after the write when another program wrote into the file meanwhile. Empty: nothing
    // is kept.
    std::function<THistoryKeep(const TFd& saved)> KeepInHistory;
    // The backup to make first, its names set as BackUp expects; nullptr: no backup (a
    // rewrite in place is then allowed only behind a kept version).
    TZubBackUpFile* BackUp = nullptr;
    // Asked with the backup's ErrMsg and the question to put (SaveNoBackUpQuestion, or
    // SaveVersionOnlyQuestion where only a rewrite in place behind the kept version can
    // write) when the backup failed: true writes without it. Empty: the write is declined.
    // Where neither a replace nor a kept version is possible nothing is asked (Refused).
    std::function<bool(const AnsiString& backupError, const AnsiString& question)>
        WriteWithoutBackup;
    // Waits until settled, the end of the settle window after a replace's rename, before the
    // road looks into the old file for a late write of the game's; it should return then. Empty:
    // sleep until then.
    std::function<void(std::chrono::steady_clock::time_point settled)> Settle;
};

enum class TSaveResult {
    Written,   // the image is on disk; image.Stamp is the new file
    Busy,      // another writer held the lock to the end of the wait; ErrMsg says so
    Declined,  // a question was answered no (or had no one to answer it); ErrMsg holds it
    Refused,   // no backup and no version could be made, and a replace is impossible: nothing
               // was asked or written; ErrMsg (SaveUnsafeText) says why
    Failed,    // ErrMsg holds the reason; the file on disk is as it was
    Torn,      // a rewrite in place failed part-way: the file on disk is damaged; ErrMsg
               // (SaveTornText) says where the file as it was lies and how to bring it back
    Unchanged, // the records change no byte of the file and the steps asked for no write then
               // (UnchangedWritesNothing): no version, backup or write; ErrMsg is
               // NothingToWriteText
};

class TSaveRoad {
public:
    TSaveRoad() = default;
    TSaveRoad(const TSaveRoad&) = delete;
    TSaveRoad& operator=(const TSaveRoad&) = delete;

    // Takes the lock of path before a load (qfsave), waiting as steps.Pause allows. False,
    // with the busy text in ErrMsg when the wait ran out, or SaveLockFailedText when path
    // names no regular file that can be opened. Nothing at path is nothing to lock: true,
    // and the load reports it.
    bool Lock(const AnsiString& path, const TSaveSteps& steps);
    // Runs the road for image over image.FileName: the lock (unless Lock already took it for
    // that name), guard, version, backup, write. The lock is held until the road is destroyed.
    TSaveResult Save(TZubFileDump& image, const TSaveSteps& steps);

    AnsiString ErrMsg;
    // The system's reason for the failure ErrMsg tells, when a system call failed (the lock's
    // open, the write's create or write, the backup's copy); none otherwise.
    TSysError Error;
    // Set by Save, whatever its result, when another program wrote into the save during this
    // write (SaveRacedText, or why that state could not be kept); "" otherwise. Show it after
    // the result's own message.
    AnsiString Notice;

private:
    TFileLock::TLockResult TakeLock(const AnsiString& path, const TSaveSteps& steps);
    // What the guard sees of the locked file: its stat, and the digest of its bytes as far as
    // the image holds them (the loaded one when the stat is the image's, else read; 0 when they
    // cannot be read).
    static TFileStamp Seen(const TZubFileDump& image, const TFd& file);
    // Whether another program wrote into file since expected (stat, then bytes), and, when it did,
    // keeps that state as a version (once the writer has finished) and sets Notice.
    // expected is what the guard saw, or for a file rewritten in place what was written;
    // headLength what its digest covers (0: the whole file).
    bool CheckAfterWrite(const AnsiString& path, const TFd& file, const TFileStamp& expected,
                         int32_t headLength, bool rewritten, const TSaveSteps& steps);
    // Marks the save torn and says where the file as it was lies.
    TSaveResult Torn(const AnsiString& path, const TSaveSteps& steps, bool backedUp,
                     bool versionKept);
    // How a write goes on after a failed backup: by a replace, by a rewrite in place behind the
    // kept version, or not at all (Refused, Declined; ErrMsg says why).
    enum class TGoOn { Replace, Rewrite, Refused, Declined };
    TGoOn WithoutBackup(const AnsiString& path, const TSaveSteps& steps, bool versionKept,
                        const AnsiString& historyError);
    // Reads the changed file and makes the image that file with the change set applied, as
    // steps.MergeChanged chooses; Written when the road goes on.
    TSaveResult Merge(TZubFileDump& image, const TFd& file, const TSaveSteps& steps);

    TFileLock FLock;
    AnsiString FLocked; // the path the lock was taken for
    bool FLockTaken = false;
};

// The texts of the road, with %s the save's name as loaded.
AnsiString SaveBusyText(const AnsiString& path);
// The save cannot be opened to be locked (no regular file, or refused).
AnsiString SaveLockFailedText(const AnsiString& path);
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
// A save whose mark of a torn write cannot be looked for (MB_ICONSTOP): why is the history's
// message with the system's reason.
AnsiString SaveTornUnknownText(const AnsiString& path, const AnsiString& why);
// Another program wrote into the save during the write (caption 確認, MB_OK | MB_ICONWARNING).
AnsiString SaveRacedText(const AnsiString& path);
AnsiString SaveRacedLostText(const AnsiString& path, const AnsiString& error);
// A rewrite in place that found the file changed just before it wrote, and wrote nothing.
AnsiString SaveChangedBeforeRewriteText(const AnsiString& path);
// A write whose values are all the file's already (Unchanged), as qfsave and the windows say it.
extern const char NothingToWriteText[];
