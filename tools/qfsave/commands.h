// How a command joins the command line. Each command lives in its own file and gives one
// TCommand: its texts and a Define function that declares its options and positionals on the
// CLI11 sub-command that cli.cpp makes for it, bound to the command's own arguments, through
// the Add functions below. Define returns the runner that carries the command out once the
// words are parsed. A new command is a new file with its TCommand and one line in the list of
// cli.cpp. Only cli.cpp includes CLI11, whose header costs seconds of compile time a file.
//
// Commands throw TUsageError and TFileError (records.h) and return the exit code otherwise.
#pragma once

#include "records.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qfsave {

using TRunner =
    std::function<int(std::ostream& out, std::ostream& err, const TRunSettings& settings)>;

struct TCommand {
    const char* Name;      // "dump"
    const char* Summary;   // its line under コマンド in qfsave --help
    const char* Synopsis;  // "qfsave dump <セーブデータ> ...", repeated by a usage error
    const char* Example;   // its line under 例 in qfsave --help
    std::string (*Help)(); // the text of qfsave <command> --help
    TRunner (*Define)(CLI::App& app);
};

extern const TCommand DumpCommand;
extern const TCommand DiffCommand;
extern const TCommand SetCommand;
extern const TCommand RestoreCommand;
extern const TCommand ImportCommand;
extern const TCommand HistoryCommand;
extern const TCommand FindCommand;

// Every option and positional of every command is made through these, so that all of them
// follow the same rules and their usage errors read alike: an option given twice is refused, a
// flag takes no value, a value option takes the next word whatever it is.
void AddPositional(CLI::App& app, const std::string& name, std::string& target);
// Takes every further positional word, in order.
void AddPositionals(CLI::App& app, const std::string& name, std::vector<std::string>& target);
// given, when set, becomes true once the option is on the line, even with an empty value.
void AddValue(CLI::App& app, const std::string& name, std::string& target, bool* given = nullptr);
// oldName, when given, is an earlier spelling of the same flag, still accepted for scripts.
void AddFlag(CLI::App& app, const std::string& name, bool& target, const std::string& oldName = "");

} // namespace qfsave
