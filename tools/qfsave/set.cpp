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

} // namespace

int Set(const TSetArgs& args, std::ostream& out, std::ostream& err)
{
    const TTableKind& kind = *args.Kind;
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

} // namespace qfsave
