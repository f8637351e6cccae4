#include "commands.h"

#include "qfsave.h"
#include "rtl/codec.h"

#include <algorithm>

namespace qfsave {
namespace {

void MarkKnown(std::vector<bool>& known, int32_t from, int32_t length)
{
    for (int32_t pos = from; pos < from + length; ++pos)
        known[static_cast<size_t>(pos)] = true;
}

// Prints one line per name, field or switch of the table that differs, and marks the bytes
// that these lines account for. Returns the number of lines.
int DiffTable(const TTableKind& kind, TZubFileDump& older, TZubFileDump& newer,
              std::vector<bool>& known, std::ostream& out)
{
    const TTableDef& table = *kind.Table;
    int lines = 0;
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord before = ReadRecord(older, table, i);
        const TRecord after = ReadRecord(newer, table, i);
        const std::string label = RecordLabel(kind, before);
        const int32_t base = table.RecordBase(i);
        // Names are compared as the list shows them; a NUL moved inside a name changes no
        // entry, so its bytes are left to the count of other bytes.
        if (before.Name != after.Name) {
            MarkKnown(known, base, table.NameLength);
            out << ChangeLine(label, "Name", DecodeCP932(before.Name), DecodeCP932(after.Name))
                << '\n';
            ++lines;
        }
        for (const TFieldDef& field : table.Fields)
            MarkKnown(known, base + field.Offset, field.Bits / 8);
        for (int32_t offset : table.SwitchOffsets)
            MarkKnown(known, base + offset, 1);
        for (const std::string& line : ValueChanges(kind, before, after)) {
            out << line << '\n';
            ++lines;
        }
    }
    return lines;
}

struct TDiffArgs {
    std::string Old;
    std::string New;
};

int Diff(const TDiffArgs& args, std::ostream& out)
{
    TZubFileDump older(nullptr), newer(nullptr);
    LoadSave(older, args.Old, AllTables());
    LoadSave(newer, args.New, AllTables());

    const int32_t size = std::max(older.GetSize(), newer.GetSize());
    std::vector<bool> known(static_cast<size_t>(size), false);
    int lines = 0;
    for (const TTableKind& kind : TableKinds())
        lines += DiffTable(kind, older, newer, known, out);

    if (older.GetSize() != newer.GetSize())
        out << "ファイルの大きさ: " << older.GetSize() << " -> " << newer.GetSize() << " バイト\n";
    // A byte that only one of the files has differs as well.
    older.Offset = 0;
    newer.Offset = 0;
    int64_t other = 0;
    for (int32_t pos = 0; pos < size; ++pos) {
        const bool inBoth = pos < older.GetSize() && pos < newer.GetSize();
        if (!known[static_cast<size_t>(pos)] &&
            (!inBoth || older.ReadByte(pos) != newer.ReadByte(pos)))
            ++other;
    }
    out << "名前と項目以外で異なるバイト数: " << other << '\n';
    return lines == 0 && other == 0 ? ExitOk : ExitDiffers;
}

const char DiffSynopsis[] = "qfsave diff <古いセーブデータ> <新しいセーブデータ>";

std::string DiffHelp()
{
    return std::string("使い方: ") + DiffSynopsis + "\n\n" +
           "二つのセーブデータで異なる名前と項目を一行に一つずつ表示し、最後に名前と項目以外で\n"
           "異なるバイトの数を表示します。違いがなければ終了コード 0、あれば 1 です。\n\n"
           "例:\n"
           "  qfsave diff User1.BAK User1.qf\n";
}

TRunner DefineDiff(CLI::App& app)
{
    const auto args = std::make_shared<TDiffArgs>();
    AddPositional(app, "old", args->Old);
    AddPositional(app, "new", args->New);
    return
        [args](std::ostream& out, std::ostream&, const TRunSettings&) { return Diff(*args, out); };
}

} // namespace

const TCommand DiffCommand = {
    "diff",       "二つのセーブデータで異なる値を表示します",
    DiffSynopsis, "qfsave diff User1.BAK User1.qf",
    DiffHelp,     DefineDiff,
};

} // namespace qfsave
