#include "commands.h"

#include "qfsave.h"
#include "rtl/codec.h"
#include "savefile/zubbkup.h"

#include <algorithm>

namespace qfsave {
namespace {

struct TAssignment {
    const TFieldDef* Field;
    std::string Text; // converted only after the save is loaded, as an edit box's text is
};

std::vector<TAssignment> ParseAssignments(const TTableDef& table, const std::vector<std::string>& words)
{
    std::vector<TAssignment> assignments;
    for (const std::string& word : words) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            throw TUsageError("値は 項目=値 の形で指定してください: " + word);
        const std::string name = word.substr(0, eq);
        const TFieldDef* field = table.FindField(name);
        if (!field)
            throw TUsageError(std::string(table.Title) + "に項目 " + name + " はありません");
        for (const TAssignment& a : assignments)
            if (a.Field == field)
                throw TUsageError("項目 " + name + " が二度指定されています");
        assignments.push_back({field, word.substr(eq + 1)});
    }
    return assignments;
}

bool IsDecimalDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits alone are an index; any other text is a name, decoded as the list shows it.
int32_t FindRecord(TZubFileDump& dump, const TTableDef& table, const std::string& record)
{
    const std::string range = "（0～" + IntToStr(table.Count - 1) + "）";
    if (IsDecimalDigits(record)) {
        int32_t index = -1;
        if (!TryStrToInt(record, index) || index >= table.Count)
            throw TUsageError("記録番号 " + record + " は範囲外です" + range);
        return index;
    }
    std::vector<int32_t> matches;
    for (int32_t i = 0; i < table.Count; ++i)
        if (DecodeCP932(ReadRecordName(dump, table, i)) == record)
            matches.push_back(i);
    if (matches.empty())
        throw TUsageError(std::string(table.Title) + "に名前が " + record + " の記録はありません");
    if (matches.size() > 1) {
        std::string list;
        for (int32_t i : matches)
            list += (list.empty() ? "" : ", ") + IntToStr(i);
        throw TUsageError("名前が " + record + " の記録は複数あります（" + list + "）。番号で指定してください");
    }
    return matches.front();
}

struct TSetArgs {
    std::string Save;
    std::string Table;
    std::string Record;                   // an index, or a name unique in the table
    std::vector<std::string> Assignments; // "Money=50000"
    bool MaxProficiency = false;
};

int Set(const TSetArgs& args, std::ostream& out, std::ostream& err)
{
    const TTableKind& kind = FindTableKind(args.Table);
    const TTableDef& table = *kind.Table;
    RefuseUntrimmedName(args.Save);
    if (args.MaxProficiency && table.SwitchOffsets.empty())
        throw TUsageError("--max-proficiency は generals にだけ使えます");
    if (args.Assignments.empty() && !args.MaxProficiency)
        throw TUsageError("書き換える値がありません（項目=値）");
    const std::vector<TAssignment> assignments = ParseAssignments(table, args.Assignments);

    TZubFileDump dump(nullptr);
    LoadSave(dump, args.Save, {&table});
    const int32_t index = FindRecord(dump, table, args.Record);

    // Every value is checked as its box checks it on exit, and nothing is written unless all pass.
    std::vector<int32_t> values;
    bool refused = false;
    for (const TAssignment& a : assignments) {
        int32_t value = 0;
        try {
            value = StrToInt(a.Text);
        } catch (const EConvertError& e) {
            err << a.Field->Field << ": " << e.Message() << '\n';
            refused = true;
            continue;
        }
        if (value < a.Field->Min || value > a.Field->Max) {
            err << a.Field->Field << ": " << RangeMessage(*a.Field) << '\n';
            refused = true;
        }
        values.push_back(value);
    }
    if (refused) {
        err << "ファイルは書き換えていません。\n";
        return ExitRefused;
    }

    const TRecord before = ReadRecord(dump, table, index);
    dump.Offset = table.RecordBase(index);
    for (size_t i = 0; i < assignments.size(); ++i)
        WriteField(dump, *assignments[i].Field, values[i]);
    if (args.MaxProficiency)
        for (int32_t offset : table.SwitchOffsets)
            dump.WriteByte(255, offset);
    const TRecord after = ReadRecord(dump, table, index);

    // The editors' write: a backup of the file as it is on disk, then the save over it. A failed
    // backup does not stop the write there either, but here the user hears of it.
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = args.Save;
    if (!backup.BackUp())
        err << backup.ErrMsg << '\n';
    if (!dump.Save())
        throw TFileError(dump.ErrMsg);

    for (const std::string& line : ValueChanges(kind, before, after))
        out << line << '\n';
    out << "データを書き換えました。\n";
    return ExitOk;
}

// "Scale（規模 0～9）, Defence（防御 0～800）, ..." three to a line.
std::string FieldList(const TTableDef& table)
{
    std::string list;
    for (size_t i = 0; i < table.Fields.size(); ++i) {
        const TFieldDef& f = table.Fields[i];
        list += i == 0 ? "    " : i % 3 == 0 ? ",\n    " : ", ";
        list += std::string(f.Field) + "（" + f.Label + " " + IntToStr(f.Min) + "～" + IntToStr(f.Max) + "）";
    }
    return list + "\n";
}

const char SetSynopsis[] = "qfsave set <セーブデータ> countries|generals <記録> <項目>=<値>... [--max-proficiency]";

std::string SetHelp()
{
    return std::string("使い方: ") + SetSynopsis + "\n\n" +
           "一つの記録の項目を書き換えます。記録は番号（0 から）か、表の中でほかと重ならない名前で\n"
           "指定します。数字だけなら番号です。値はエディターの入力欄と同じく整数に直し、同じ範囲で\n"
           "確かめます。無効な値が一つでもあれば何も書き込みません。書き込む前に、エディターと同じく\n"
           "セーブデータを拡張子 .BAK の名前でそばに写します。\n\n"
           "  --max-proficiency  内政熟練度を「Ｍａｘにする」（generals のみ）\n\n"
           "countries の項目（有効値）:\n" + FieldList(CountryTable) +
           "generals の項目（有効値）:\n" + FieldList(GeneralTable) + "\n"
           "例:\n"
           "  qfsave set User1.qf countries 5 Money=50000 Iron=77\n"
           "  qfsave set User1.qf generals 能登十兵衛 Loyalty=100 --max-proficiency\n";
}

TRunner DefineSet(CLI::App& app)
{
    const auto args = std::make_shared<TSetArgs>();
    AddPositional(app, "save", args->Save);
    AddPositional(app, "table", args->Table);
    AddPositional(app, "record", args->Record);
    AddPositionals(app, "assignments", args->Assignments);
    AddFlag(app, "--max-proficiency", args->MaxProficiency);
    return [args](std::ostream& out, std::ostream& err) { return Set(*args, out, err); };
}

} // namespace

const TCommand SetCommand = {
    "set", "記録の値を書き換えます（書き込む前にバックアップを作ります）", SetSynopsis,
    "qfsave set User1.qf countries 5 Money=50000 Iron=77", SetHelp, DefineSet,
};

} // namespace qfsave
