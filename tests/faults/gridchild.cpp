// The grid's write in a process of its own, on roadchild's command line: the save loaded as the
// grid loads it (both tables, each checked for length), one value of one record changed through
// the grid's cells, and the grid's write (WriteSave, the window's own) with its prompts answered
// from the command line. Every message a person would see is printed on a line of its own, as
// roadchild prints them, so that the fault matrix runs the same cases through both writes.
//
//   gridchild country|general PATH [--record N] [--set FIELD=VALUE] [--pause]
//             [--yes-changed] [--yes-no-backup] [--fsize BYTES]
//
// Exit status: 0 when the write ran to its end (written or not), 2 for bad arguments.
#include "gridsave.h"
#include "gridwrite.h"
#include "savefile/saveroad.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void Show(const AnsiString& message)
{
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
}

class TAnswers : public TWritePrompts {
public:
    bool YesChanged = false;
    bool YesNoBackup = false;

    bool AskYesNo(const AnsiString& text) override
    {
        Show(text);
        return text == SaveNoBackUpQuestion ? YesNoBackup : YesChanged;
    }
    void ShowMessage(const AnsiString& text) override { Show(text); }
    void ShowWarning(const AnsiString& text) override { Show(text); }
    void Wait(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
};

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
    TAnswers answers;
    for (int i = 3; i < argc; ++i) {
        const AnsiString option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--pause") {
            pause = true;
        } else if (option == "--yes-changed") {
            answers.YesChanged = true;
        } else if (option == "--yes-no-backup") {
            answers.YesNoBackup = true;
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
            const rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
            const rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
                return 2;
        } else {
            return 2;
        }
    }
    if (record < 0 || record >= table.Count)
        return 2;

    TGridSave save;
    const AnsiString error = save.Load(path);
    if (!error.empty()) {
        Show(error);
        return 0;
    }
    if (pause) {
        Show("loaded");
        char c;
        if (read(STDIN_FILENO, &c, 1) != 1)
            return 2;
    }
    if (changed)
        save.SetValue({&table, record, static_cast<int>(changed - table.Fields.data())}, changedValue);
    if (WriteSave(save.Image(), answers))
        Show("データを書き換えました。");
    return 0;
}
