// The grid's write in a process of its own, on roadchild's command line (childline.h): the save
// loaded as the grid loads it (both tables, each checked for length), one value of one record
// changed through the grid's cells, and the grid's write (WriteSave, the window's own) with its
// prompts answered from the command line, every message printed as roadchild prints it, so that
// the fault matrix runs the same cases through both writes.
// Exit status: 0 when the write ran to its end (written or not), 2 for bad arguments.
#include "childline.h"
#include "gridsave.h"
#include "gridwrite.h"
#include "savefile/saveroad.h"

#include <unistd.h>

using namespace childline;

namespace {

class TAnswers : public TWritePrompts {
public:
    bool YesChanged = false;
    bool YesNoBackup = false;

    bool AskYesNo(const AnsiString& text) override
    {
        Show(text);
        return text == SaveNoBackUpQuestion || text == SaveVersionOnlyQuestion ? YesNoBackup : YesChanged;
    }
    void ShowMessage(const AnsiString& text) override { Show(text); }
    void ShowWarning(const AnsiString& text) override { Show(text); }
    void ShowStop(const AnsiString& text) override { Show(text); }
    void Wait(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
};

} // namespace

int main(int argc, char** argv)
{
    TChildLine line;
    if (!Parse(argc, argv, line))
        return 2;
    TAnswers answers;
    answers.YesChanged = line.YesChanged;
    answers.YesNoBackup = line.YesNoBackup;

    TGridSave save;
    const AnsiString error = save.Load(line.Path);
    if (!error.empty()) {
        Show(error);
        return 0;
    }
    if (!PauseIfAsked(line))
        return 2;
    if (line.Changed)
        save.SetValue({line.Table, line.Record, static_cast<int>(line.Changed - line.Table->Fields.data())},
                      line.ChangedValue);
    if (WriteSave(save.Image(), answers))
        Show("データを書き換えました。");
    return 0;
}
