// How set, import and restore write a save: through the same road as the editors
// (savefile/saveroad.h), with the lock taken before their load and held to the end of their write,
// so two commands at once on one save run one after the other and both changes land. Questions the
// editors ask a person are answered no here: each ends the command with exit code 3 and nothing
// written.
#pragma once

#include "qfsave.h"
#include "savefile/saveroad.h"

#include <ostream>
#include <string>

namespace qfsave {

// The steps of a command's write: a wait for another writer, as long as settings say, that
// says so on err after a second, and the state on disk kept in the version history, whose failure
// is said on err and stops nothing. The caller adds the backup.
TSaveSteps CommandSteps(const std::string& path, std::ostream& err, const TRunSettings& settings);

// Takes the lock of path for the load that follows; throws TFileError with the busy text when
// another writer kept it.
void LockSave(TSaveRoad& road, const std::string& path, const TSaveSteps& steps);

// Writes image over its FileName through road (locked by LockSave, or else by this write);
// false when the records in steps change no byte (nothing written, which is no failure);
// throws TFileError when nothing was written for any other reason.
bool WriteLockedSave(TSaveRoad& road, TZubFileDump& image, const TSaveSteps& steps,
                     std::ostream& err);

} // namespace qfsave
