// The grid's write in a process of its own, on roadchild's command line (childline.h): the save
// loaded as the grid loads it (both tables, each checked for length), one value of one record
// changed through the grid's cells, and the grid's write (WriteFromWindow, the window's own) with
// its prompts answered from the command line, every message printed as roadchild prints it, so that
// the fault matrix runs the same cases through both writes.
// Exit status: 0 when the write ran to its end (written or not), 2 for bad arguments.
#include "childline.h"
#include "gridsave.h"
#include "savefile/zubbkup.h"

using namespace childline;

int main(int argc, char** argv)
{
    TChildLine line;
    if (!Parse(argc, argv, line))
        return 2;
    TChildPrompts answers(line);

    TGridSave save;
    const TOutcome loaded = save.Load(line.Path);
    if (!loaded.Ok) {
        Show(loaded.Message);
        return 0;
    }
    if (!PauseIfAsked(line))
        return 2;
    if (line.Changed)
        save.SetValue(
            {line.Table, line.Record, static_cast<int>(line.Changed - line.Table->Fields.data())},
            line.ChangedValue);
    TZubBackUpFile backup(nullptr);
    if (WriteFromWindow(save.Records(), backup, answers) == TWindowWrite::Written)
        Show("データを書き換えました。");
    return 0;
}
