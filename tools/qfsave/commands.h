// The four commands, each given its command line already split into files, table and options.
// They throw TUsageError and TFileError (records.h) and return the exit code otherwise.
#pragma once

#include "records.h"

#include <ostream>
#include <string>
#include <vector>

namespace qfsave {

struct TDumpArgs {
    std::string Save;
    const TTableKind* Kind = nullptr;
    bool Csv = false; // JSON otherwise
};
int Dump(const TDumpArgs& args, std::ostream& out);

struct TDiffArgs {
    std::string Old;
    std::string New;
};
int Diff(const TDiffArgs& args, std::ostream& out);

struct TSetArgs {
    std::string Save;
    const TTableKind* Kind = nullptr;
    std::string Record;                   // an index, or a name unique in the table
    std::vector<std::string> Assignments; // "Money=50000"
    bool MaxProficiency = false;
};
int Set(const TSetArgs& args, std::ostream& out, std::ostream& err);

struct TRestoreArgs {
    std::string Save;
    bool Yes = false; // without it, only say what would be overwritten
};
int Restore(const TRestoreArgs& args, std::ostream& out);

} // namespace qfsave
