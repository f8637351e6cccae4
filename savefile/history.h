// The version history of the saves. The .BAK beside a save holds only the state before the
// latest write; the history keeps more: before every write, the file as it is on disk is copied
// into a private folder of its own save under HistoryRoot(), so that the player's original and
// the recent states can still be brought back after many writes.
//
//   HistoryRoot()/<key>/index                                 the real path of the save
//   HistoryRoot()/<key>/20261220T094411.123456789Z-000042     one kept version
//   HistoryRoot()/<key>/torn                                  the save's last write was torn
//   HistoryRoot()/<key>/missing                               when the save was first missed
//   HistoryRoot()/<key>/backup                                the digest of the .BAK made last
//
// <key> is a hash of the save's real path (a symlinked save shares its target's history); the
// index names the path, so two paths with the same hash get different folders. A version is
// named by the UTC time it was kept and a sequence number that grows by one per version; the
// sequence, not the clock, orders them. Every version is a copy of its own (made by the kernel:
// a reflink where the file system has them), never a link to the save or its .BAK, which a
// rewrite in place would change. The first version ever kept and the newest ones stay; the
// others are dropped oldest first. Names of another shape (a sequence past MaxSequence, a date
// that does not come back the same) are no versions: never listed, counted or removed.
//
// Housekeeping (PruneHistory, after every keep and by qfsave history --prune) keeps the whole
// history within HistoryCapBytes and removes the history of a save that has been missing from its
// folder for HistoryMissingDays. It never waits: a folder another writer holds is left for the
// next pass.
//
// Writers of one save's history are serialised by a lock on its folder, held from the compare
// with the newest version to the end of the drop, so two writers never take one sequence
// number or drop each other's versions. Every version is written to a temporary file
// (rtl/tempfile.h) and renamed into place, exclusively, only once it is whole and on disk.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/filestamp.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstdint>
#include <vector>

// How many of the newest versions stay beside the first one.
constexpr size_t HistoryNewest = 20;
// The size of every version of every save together. A save of the game is about 600 KB, so its 21
// versions take 12.6 MB and twenty saves' whole histories fit (a player's slots and copies of
// them): the cap only ever bites on saves far larger than the game's. It never takes the first or
// the newest version of a save, whatever the total.
constexpr int64_t HistoryCapBytes = 256LL << 20;
// How long a save may be missing from its folder, while that folder is there, before its history
// is removed. A save whose folder is gone too (a disk not plugged in) keeps its history.
constexpr int64_t HistoryMissingDays = 30;

struct THistoryVersion {
    AnsiString Path;       // the kept copy
    uint64_t Sequence = 0; // 1 for the first version ever kept
    int64_t KeptAt = 0;    // when it was kept: UTC nanoseconds since 1970
    int64_t Size = 0;      // bytes
};

// $XDG_DATA_HOME/qfedit/history when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/qfedit/history. "" when neither the variable nor a home folder is known.
AnsiString HistoryRoot();

// Adds the save at path, as it is on disk now, to its history as the newest version, unless the
// newest kept version holds the same bytes or there is no regular file at path. saved, when
// given, is the save already open for reading (the writer's locked file): its bytes are kept,
// and its offset stays. Ok when the history holds the file's state afterwards (or there was no
// file), else the message to show the player, "履歴を保存できませんでした: ...". A failure
// leaves the history as it was.
TOutcome AddHistoryVersion(const AnsiString& path, const TFd* saved = nullptr);

// Fills versions with those kept of the save at path, newest first (none when it has no
// history). A save that no longer exists is found by its folder's real path and its name.
// Ok when the history could be read (or there is none), else the message to show.
TOutcome ListVersions(const AnsiString& path, std::vector<THistoryVersion>& versions);

// One save's history, as qfsave history --all shows it.
struct THistorySave {
    AnsiString Save; // the path its index names
    size_t Versions = 0;
    int64_t Bytes = 0;        // of its versions
    bool Missing = false;     // no file at Save now
    int64_t MissingSince = 0; // when housekeeping first found it missing (UTC ns), or 0
};

// Every save with a history, by path. Ok, or the message to show, "履歴を読めません: ...".
TOutcome ListHistories(std::vector<THistorySave>& saves);

struct TPruneRules {
    int64_t CapBytes = HistoryCapBytes;
    int64_t MissingDays = HistoryMissingDays;
    int64_t Now = 0; // UTC nanoseconds since 1970; 0: the clock's
};

// What one housekeeping pass removed of one save's history.
struct THistoryPruned {
    AnsiString Save;
    size_t Versions = 0; // versions removed
    int64_t Bytes = 0;   // their size
    bool Whole = false;  // the whole history: the save has been missing for MissingDays
};

struct TPruneReport {
    std::vector<THistoryPruned> Pruned;
    std::vector<AnsiString> Held; // saves whose folder another writer held: passed over
    int64_t Bytes = 0;            // the versions that stay, held folders left out
};

// One pass of housekeeping. Saves missing from a folder that is there get their first miss noted;
// those missed for MissingDays lose their history; one found again loses the note. Then, while the
// versions together exceed CapBytes, the largest history gives up its oldest version that is
// neither its first nor its newest (the save that takes the room gives it back first). A folder
// whose lock another writer holds is passed over at once. Ok, or the message to show when the
// history cannot be read at all.
TOutcome PruneHistory(TPruneReport& report, const TPruneRules& rules = {});

// Gives the history of the save that was at from (moved or renamed since) to the save at to: its
// versions become the oldest of to's, in their order, and the first and the 20 newest stay. from
// must be gone and to must be a file. Ok, with count the versions moved, or the message to show.
TOutcome MoveHistory(const AnsiString& from, const AnsiString& to, size_t& count);

// Notes, in the save's history folder when it has one, the digest and size of the .BAK a write
// just made of it: what CheckBackupOfSave tells it by once the version of that state is gone.
// A note that cannot be written is told: a restore of that .BAK may then need --force.
TOutcome NoteBackup(const AnsiString& path, const TFileStamp& backup);

// Whether backup (the .BAK at backupName, as read) holds a state of the save at path: the one its
// latest backup was noted with, or one of its versions. Ok when it does; else the message to show,
// which names the save whose write made it when a note says so.
TOutcome CheckBackupOfSave(const AnsiString& path, const AnsiString& backupName,
                           const TFileStamp& backup);

// The mark of a save whose last write in place failed part-way: the file on disk is damaged,
// while its .BAK and its newest versions still hold it as it was. The road looks for the mark
// before it backs a save up, so that no later write of any program copies the damaged file
// over the good .BAK; a whole write or a restore takes it away. MarkTorn is Ok when the mark is
// on disk, else holds the message to show; a save without a history has no mark.
TOutcome MarkTorn(const AnsiString& path);
// Ok with torn set to whether the save is marked; the message to show when the mark cannot be
// looked for: a mark that cannot be read is not taken for none, or the damaged save would be
// copied over its good .BAK. Where the history has no place at all (no home folder, or no
// folder at its path), no mark can have been made.
TOutcome LookForTornMark(const AnsiString& path, bool& torn);
void ClearTornMark(const AnsiString& path);
