// The earlier states of a save that a player can bring back: the versions of its history and its
// .BAK, listed with how far each lies from the file now, and the restore of one of them over the
// save (on the road, savefile/README.md "The road"). qfsave history and restore and the grid's
// 履歴 all stand on these, so that they number, count and restore alike.
#pragma once

#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/zubfileio.h"

#include <cstdint>
#include <functional>
#include <vector>

struct TSaveState {
    AnsiString Path;
    bool Backup = false;    // the .BAK, not a version
    size_t Number = 0;      // a version's number, newest first from 1 (qfsave history --from N)
    bool First = false;     // the first version ever kept: the save before its first write
    int64_t Time = 0;       // when a version was kept, the .BAK's modification: UTC ns since 1970
    int64_t Size = 0;       // bytes
    int64_t Differing = -1; // values that differ from the save now; -1 when either is no save
};

// The versions of the save at path, newest first, then its .BAK when withBackup is set and one
// is there. Ok when the history could be read (or there is none), else the message to show.
TOutcome ListSaveStates(const AnsiString& path, bool withBackup, std::vector<TSaveState>& states);

// The tables of the save at path, read up to their end (the counts read nothing past them).
// False when it is no save (gone, unreadable, too short).
bool LoadSaveTables(TZubFileDump& image, const AnsiString& path);

// Reads the state at source whole into image, as a restore writes it: a regular file (never
// through a symlink, which no write of ours made), long enough for both tables (a shorter one
// would make the save too short for the editors). what names it in the refusal: "履歴の版 ",
// "バックアップ ". Ok, or the message to show.
TOutcome LoadStateImage(const AnsiString& source, const AnsiString& what, TZubFileDump& image);

// The history step of a restore. A restore makes no .BAK (that would overwrite its own source),
// so the history is the only copy of the state it replaces: the state is kept first, kept says
// whether it was; a failure is told, and stops the write with stopText unless goOn.
std::function<THistoryKeep(const TFd&)> RestoreKeepStep(const AnsiString& save, bool goOn,
                                                        const AnsiString& stopText,
                                                        std::function<void(const AnsiString&)> tell,
                                                        bool& kept);

// The steps of a restore of image (loaded by LoadStateImage) over save: the image named save, no
// guard (nothing of the save was loaded), no backup. The caller adds Pause and KeepInHistory.
void PrepareRestore(TZubFileDump& image, const AnsiString& save, TSaveSteps& steps);
