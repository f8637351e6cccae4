// The editor's road through a save, in a process of its own: load the file, refuse one too short
// for the table, list every record's name, show one record, store its boxes (one of them changed
// when asked) and write it by the editors' write (savefile/savewrite.h), in the order and with
// the messages of the editors' "ファイル読み込み" and "ファイル書き込み", so that a test can run
// the road as another user, on a full disk, under a memory cap, or killed at any step of its two
// writes. Its command line and output are childline.h's. Exit status: 0 when the road ran to a
// message, 2 for bad arguments.
#include "childline.h"
#include "savefile/records.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

#include <vector>

using namespace childline;

namespace {

const char WrittenText[] = "データを書き換えました。";

} // namespace

int main(int argc, char** argv)
{
    TChildLine line;
    if (!Parse(argc, argv, line))
        return 2;
    const TTableDef& table = *line.Table;
    const AnsiString& path = line.Path;
    const int32_t record = line.Record;

    TZubFileDump dump(nullptr);
    dump.FileName = path;
    if (!dump.Load()) {
        Show(dump.ErrMsg);
        return 0;
    }
    const TOutcome whole = CheckLength(dump, table);
    if (!whole.Ok) {
        Show(whole.Message);
        return 0;
    }
    for (int32_t i = 0; i < table.Count; ++i)
        ReadRecordName(dump, table, i);

    // The boxes of the chosen record, one of them typed over when asked, stored through the
    // records as the window stores them, and the window's write.
    TSaveRecords records(dump, {&table});
    std::vector<int32_t> boxes;
    for (size_t i = 0; i < table.Fields.size(); ++i) {
        const TFieldDef& f = table.Fields[i];
        boxes.push_back(&f == line.Changed ? line.ChangedValue
                                           : records.Value({&table, record, static_cast<int>(i)}));
    }
    if (!PauseIfAsked(line))
        return 2;
    for (size_t i = 0; i < table.Fields.size(); ++i)
        records.SetValue({&table, record, static_cast<int>(i)}, boxes[i]);
    TZubBackUpFile backup(nullptr);
    TChildPrompts prompts(line);
    if (WriteFromWindow(records, backup, prompts) == TWindowWrite::Written)
        Show(WrittenText);
    return 0;
}
