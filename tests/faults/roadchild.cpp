// The editor's road through a save, in a process of its own: load the file, refuse one too short
// for the table, list every record's name, show one record, store its boxes (one of them changed
// when asked), back the file up and write it, in the order and with the messages of the editors'
// "ファイル読み込み" and "ファイル書き込み". Each message a person would see is printed on a line
// of its own, so that a test can run the road as another user, on a full disk, under a memory
// cap, or killed at any step of its two writes.
//
//   roadchild country|general PATH [--record N] [--set FIELD=VALUE] [--pause]
//             [--fsize BYTES] [--memory BYTES] [--kill-at K]
//
//   --pause      after the load, print "loaded" and wait for a line on stdin before the write
//   --fsize      RLIMIT_FSIZE with SIGXFSZ ignored: a write past it fails as on a full disk
//   --memory     RLIMIT_AS
//   --kill-at    print "checkpoint N STEP" at each step of the writes; SIGKILL at the K-th
// Exit status: 0 when the road ran to a message, 2 for bad arguments.
#include "rtl/fileutil.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char WrittenText[] = "データを書き換えました。";

long KillAt = 0;
long CheckpointsSeen = 0;

// Unbuffered, so that the line is out before the kill.
void ReportCheckpoint(const char* step)
{
    ++CheckpointsSeen;
    const std::string line = "checkpoint " + std::to_string(CheckpointsSeen) + " " + step + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::abort();
    if (CheckpointsSeen == KillAt)
        raise(SIGKILL);
}

void Show(const AnsiString& message)
{
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
}

bool Limit(int resource, const char* bytes)
{
    const rlim_t limit = std::strtoull(bytes, nullptr, 10);
    const rlimit rl{limit, limit};
    return setrlimit(resource, &rl) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const AnsiString kind = argv[1];
    if (kind != "country" && kind != "general")
        return 2;
    const TTableDef& table = kind == "country" ? CountryTable : GeneralTable;
    const AnsiString path = argv[2];
    int32_t record = 0;
    const TFieldDef* changed = nullptr;
    int32_t changedValue = 0;
    bool pause = false;
    bool yesChanged = false;
    bool yesNoBackup = false;
    for (int i = 3; i < argc; ++i) {
        const AnsiString option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--pause") {
            pause = true;
        } else if (option == "--yes-changed") {
            yesChanged = true;
        } else if (option == "--yes-no-backup") {
            yesNoBackup = true;
        } else if (option == "--record" && hasValue) {
            record = std::atoi(argv[++i]);
        } else if (option == "--set" && hasValue) {
            const AnsiString assignment = argv[++i];
            const size_t eq = assignment.find('=');
            changed = table.FindField(assignment.substr(0, eq));
            if (!changed || eq == AnsiString::npos || !TryStrToInt(assignment.substr(eq + 1), changedValue))
                return 2;
        } else if (option == "--fsize" && hasValue) {
            std::signal(SIGXFSZ, SIG_IGN);
            if (!Limit(RLIMIT_FSIZE, argv[++i]))
                return 2;
        } else if (option == "--memory" && hasValue) {
            if (!Limit(RLIMIT_AS, argv[++i]))
                return 2;
        } else if (option == "--kill-at" && hasValue) {
            KillAt = std::atol(argv[++i]);
            WriteCheckpoint = ReportCheckpoint;
        } else {
            return 2;
        }
    }
    if (record < 0 || record >= table.Count)
        return 2;

    TZubFileDump dump(nullptr);
    dump.FileName = path;
    if (!dump.Load()) {
        Show(dump.ErrMsg);
        return 0;
    }
    const AnsiString tooShort = CheckLength(dump, table);
    if (!tooShort.empty()) {
        Show(tooShort);
        return 0;
    }
    for (int32_t i = 0; i < table.Count; ++i)
        ReadRecordName(dump, table, i);

    // The boxes of the chosen record, one of them typed over when asked.
    dump.Offset = table.RecordBase(record);
    std::vector<int32_t> boxes;
    for (const TFieldDef& f : table.Fields)
        boxes.push_back(&f == changed ? changedValue : ReadField(dump, f));

    if (pause) {
        Show("loaded");
        char c;
        if (read(STDIN_FILENO, &c, 1) != 1)
            return 2;
    }

    dump.Offset = table.RecordBase(record);
    for (size_t i = 0; i < table.Fields.size(); ++i)
        WriteField(dump, table.Fields[i], boxes[i]);
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = Trim(path);
    backup.BackUpFileName = "";
    TSaveSteps steps;
    steps.BackUp = &backup;
    steps.OverwriteChanged = [&] {
        Show(SaveChangedText(path));
        return yesChanged;
    };
    steps.WriteWithoutBackup = [&](const AnsiString& error) {
        Show(error);
        Show(SaveNoBackUpQuestion);
        return yesNoBackup;
    };
    steps.KeepVersion = [&](int savedFd, AnsiString&) {
        const AnsiString kept = KeepVersion(path, savedFd);
        if (!kept.empty())
            Show(kept);
        return true;
    };
    TSaveRoad road;
    const TSaveResult result = road.Save(dump, steps);
    if (result == TSaveResult::Written)
        Show(WrittenText);
    else if (result != TSaveResult::Declined)
        Show(road.ErrMsg);
    return 0;
}
