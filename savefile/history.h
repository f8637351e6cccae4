// The version history of the saves. The .BAK beside a save holds only the state before the
// latest write; the history keeps more: before every write, the file as it is on disk is copied
// into a private folder of its own save under HistoryRoot(), so that the player's original and
// the recent states can still be brought back after many writes.
//
//   HistoryRoot()/<key>/index                                 the real path of the save
//   HistoryRoot()/<key>/20261220T094411.123456789Z-000042     one kept version
//   HistoryRoot()/<key>/torn                                  the save's last write was torn
//
// <key> is a hash of the save's real path (a symlinked save shares its target's history); the
// index names the path, so two paths with the same hash get different folders. A version is
// named by the UTC time it was kept and a sequence number that grows by one per version; the
// sequence, not the clock, orders them. Every version is a copy of its own (made by the kernel:
// a reflink where the file system has them), never a link to the save or its .BAK, which a
// rewrite in place would change. The first version ever kept and the newest ones stay; the
// others are dropped oldest first.
//
// Writers of one save's history are serialised by a lock on its folder, held from the compare
// with the newest version to the end of the drop, so two writers never take one sequence
// number or drop each other's versions. Every version is written to a temporary file
// (rtl/tempfile.h) and renamed into place, exclusively, only once it is whole and on disk.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstdint>
#include <vector>

// How many of the newest versions stay beside the first one.
constexpr size_t HistoryNewest = 20;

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

// The mark of a save whose last write in place failed part-way: the file on disk is damaged,
// while its .BAK and its newest versions still hold it as it was. The road looks for the mark
// before it backs a save up, so that no later write of any program copies the damaged file
// over the good .BAK; a whole write or a restore takes it away. MarkTorn is Ok when the mark is
// on disk, else holds the message to show; a save without a history has no mark.
TOutcome MarkTorn(const AnsiString& path);
bool IsMarkedTorn(const AnsiString& path);
void ClearTornMark(const AnsiString& path);
