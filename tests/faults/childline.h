// The command line and the output that the fault matrix's child processes share (roadchild for
// the editors' road, gridchild for the grid's write), so that one case runs through both:
//
//   CHILD country|general PATH [--record N] [--set FIELD=VALUE] [--pause]
//         [--yes-changed] [--yes-no-backup] [--fsize BYTES] [--memory BYTES] [--kill-at K]
//         [--limit-at STEP:N BYTES]
//
//   --pause          after the load, print "loaded" and wait for a line on stdin before the write
//   --yes-changed    answer yes to the questions of a save changed since its load
//   --yes-no-backup  answer yes to the question of a write without a backup
//   --fsize          RLIMIT_FSIZE with SIGXFSZ ignored: a write past it fails as on a full disk
//   --memory         RLIMIT_AS, BYTES above what the child maps when it parses its line
//   --kill-at        print "checkpoint N STEP" at each step of the writes; SIGKILL at the K-th
//   --limit-at       --fsize set at the N-th checkpoint named STEP ("open:2": the second file
//                    the writes open, the save after its backup), so that one write fails
//                    part-way while the ones before it went through
//
// Each message a person would see is printed on a line of its own. Exit status 2 for bad
// arguments.
#pragma once

#include "../fixtures/addressspace.h"
#include "rtl/filewrite.h"
#include "savefile/saveroad.h"
#include "savefile/savewrite.h"
#include "savefile/tables.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace childline {

struct TChildLine {
    const TTableDef* Table = nullptr;
    AnsiString Path;
    int32_t Record = 0;
    const TFieldDef* Changed = nullptr;
    int32_t ChangedValue = 0;
    bool Pause = false;
    bool YesChanged = false;
    bool YesNoBackup = false;
};

inline void Show(const AnsiString& message)
{
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
}

inline long KillAt = 0;
inline long CheckpointsSeen = 0;

// Unbuffered, so that the line is out before the kill.
inline void ReportCheckpoint(const char* step)
{
    ++CheckpointsSeen;
    const std::string line = "checkpoint " + std::to_string(CheckpointsSeen) + " " + step + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::abort();
    if (CheckpointsSeen == KillAt)
        raise(SIGKILL);
}

inline bool Limit(int resource, const char* bytes)
{
    const rlim_t limit = std::strtoull(bytes, nullptr, 10);
    const rlimit rl{limit, limit};
    return setrlimit(resource, &rl) == 0;
}

inline std::string LimitStep;
inline long LimitStepCount = 0;
inline std::string LimitBytes;

inline void LimitAtCheckpoint(const char* step)
{
    if (LimitStep == step && --LimitStepCount == 0)
        Limit(RLIMIT_FSIZE, LimitBytes.c_str());
}

// False for a line that is not the one above; the limits and the checkpoints are set on the way.
inline bool Parse(int argc, char** argv, TChildLine& line)
{
    if (argc < 3)
        return false;
    const AnsiString kind = argv[1];
    if (kind != "country" && kind != "general")
        return false;
    line.Table = kind == "country" ? &CountryTable : &GeneralTable;
    line.Path = argv[2];
    for (int i = 3; i < argc; ++i) {
        const AnsiString option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--pause") {
            line.Pause = true;
        } else if (option == "--yes-changed") {
            line.YesChanged = true;
        } else if (option == "--yes-no-backup") {
            line.YesNoBackup = true;
        } else if (option == "--record" && hasValue) {
            line.Record = std::atoi(argv[++i]);
        } else if (option == "--set" && hasValue) {
            const AnsiString assignment = argv[++i];
            const size_t eq = assignment.find('=');
            line.Changed = line.Table->FindField(assignment.substr(0, eq));
            if (!line.Changed || eq == AnsiString::npos ||
                !TryStrToInt(assignment.substr(eq + 1), line.ChangedValue))
                return false;
        } else if (option == "--fsize" && hasValue) {
            std::signal(SIGXFSZ, SIG_IGN);
            if (!Limit(RLIMIT_FSIZE, argv[++i]))
                return false;
        } else if (option == "--memory" && hasValue) {
            if (!addressspace::CapAbove(std::strtoull(argv[++i], nullptr, 10)))
                return false;
        } else if (option == "--limit-at" && i + 2 < argc) {
            const std::string at = argv[++i];
            const size_t colon = at.find(':');
            if (colon == std::string::npos)
                return false;
            LimitStep = at.substr(0, colon);
            LimitStepCount = std::atol(at.c_str() + colon + 1);
            LimitBytes = argv[++i];
            std::signal(SIGXFSZ, SIG_IGN);
            WriteCheckpoint = LimitAtCheckpoint;
        } else if (option == "--kill-at" && hasValue) {
            KillAt = std::atol(argv[++i]);
            WriteCheckpoint = ReportCheckpoint;
        } else {
            return false;
        }
    }
    return line.Record >= 0 && line.Record < line.Table->Count;
}

// The window's questions answered from the command line, every box printed as a person would
// read it: --yes-changed answers the questions of a save another program changed (the merge
// and the conflict: はい), --yes-no-backup the question of a write without a backup.
class TChildPrompts : public TWritePrompts {
public:
    explicit TChildPrompts(const TChildLine& line) : FLine(line) {}
    bool AskYesNo(const AnsiString& text) override
    {
        Show(text);
        return text == SaveNoBackUpQuestion || text == SaveVersionOnlyQuestion ? FLine.YesNoBackup
                                                                               : FLine.YesChanged;
    }
    TAnswer AskYesNoCancel(const AnsiString& text) override
    {
        Show(text);
        return FLine.YesChanged ? Yes : Cancel;
    }
    void ShowMessage(const AnsiString& text) override { Show(text); }
    void ShowWarning(const AnsiString& text) override { Show(text); }
    void ShowStop(const AnsiString& text) override { Show(text); }
    void Wait(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }

private:
    const TChildLine& FLine;
};

// With --pause: "loaded", then a line from stdin. False when stdin ends first.
inline bool PauseIfAsked(const TChildLine& line)
{
    if (!line.Pause)
        return true;
    Show("loaded");
    char c;
    return read(STDIN_FILENO, &c, 1) == 1;
}

} // namespace childline
