// qfsave: the editors' save files from the command line. RunQfSave parses the words after the
// program name with CLI11 into one of the commands that commands.h lists (dump, diff, set,
// import, restore, history, find), and every command goes through the same savefile core as the
// windows: TZubFileDump loads the whole save and is checked with CheckLength, the rows of
// CountryTable and GeneralTable give every offset, width, range and message, and set, import
// and restore write on the editors' save road (saving.h), locked from the load to the write:
// see savefile/README.md, The road. Results go to out, errors to err, both UTF-8, every error line
// starting with "qfsave: "; the return value is the process's exit code.
#pragma once

#include "savefile/saveroad.h"

#include <ostream>
#include <string>
#include <vector>

namespace qfsave {

enum TExitCode {
    ExitOk = 0,
    ExitDiffers = 1, // diff: the saves differ
    ExitRefused = 1, // set, import: a value was refused, nothing was written
    ExitUsage = 2,   // the command line cannot be carried out as written
    ExitFile = 3,    // a file is missing, no regular file, too short, too big, or could not be
                     // written; find: no save was found
};

// What a run takes from its caller besides the words.
struct TRunSettings {
    // How long set, import and restore wait for another writer of the save.
    int LockTimeoutMs = DefaultSaveLockTimeoutMs;
};

// args are the words after the program name.
int RunQfSave(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const TRunSettings& settings = {});

} // namespace qfsave
