#include "records.h"

#include "savefile/savewrite.h"

#include "rtl/codec.h"
#include "savefile/zubbkup.h"
#include "saving.h"

#include <algorithm>
#include <ctime>

namespace qfsave {

const std::vector<TTableKind>& TableKinds()
{
    static const std::vector<TTableKind> kinds = {
        {"countries", "国", &CountryTable, nullptr, nullptr},
        {"generals", "将軍", &GeneralTable, "Proficiency", "内政熟練度"},
    };
    return kinds;
}

bool IsDecimalDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

namespace {

// UTF-8 text as code points, so that a distance counts a kanji as one letter. Bytes that start
// no character count one each.
std::u32string CodePoints(const std::string& text)
{
    std::u32string points;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80       ? 1
                              : b >> 5 == 6  ? 2
                              : b >> 4 == 14 ? 3
                              : b >> 3 == 30 ? 4
                                             : 1;
        char32_t point = length == 1 ? b : b & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += length;
    }
    return points;
}

size_t EditDistance(const std::u32string& a, const std::u32string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

const TFieldDef* FindFieldByName(const TTableDef& table, const std::string& name)
{
    const std::string lower = AsciiLower(name);
    for (const TFieldDef& f : table.Fields)
        if (lower == AsciiLower(f.Field) || name == f.Label)
            return &f;
    return nullptr;
}

bool IsSwitchName(const TTableKind& kind, const std::string& name)
{
    return kind.SwitchField &&
           (AsciiLower(name) == AsciiLower(kind.SwitchField) || name == kind.SwitchLabel);
}

std::string SwitchColumn(const TTableKind& kind, size_t k, bool label)
{
    return (label ? kind.SwitchLabel : kind.SwitchField) + IntToStr(static_cast<int32_t>(k + 1));
}

bool IsIndexName(const std::string& name)
{
    return AsciiLower(name) == "index" || name == IndexLabel;
}

bool IsNameName(const std::string& name) { return AsciiLower(name) == "name" || name == NameLabel; }

std::string UnknownFieldMessage(const TTableKind& kind, const std::string& name)
{
    // A name is close when it is a few letters off (a third of its length, at least one) or
    // when a known name starts with it ("herbal" for HerbalMedicine).
    const std::u32string typed = CodePoints(AsciiLower(name));
    const size_t allowed = std::max<size_t>(1, typed.size() / 3);
    std::vector<std::pair<size_t, std::string>> close;
    auto consider = [&](const std::string& field, const std::string& label) {
        size_t best = SIZE_MAX;
        for (const std::string& known : {AsciiLower(field), label}) {
            const std::u32string points = CodePoints(known);
            const bool prefix = !typed.empty() && points.compare(0, typed.size(), typed) == 0;
            // The lengths' difference is the least distance; past allowed, none is worth its
            // cost, which grows with the name's length.
            const size_t gap =
                std::max(typed.size(), points.size()) - std::min(typed.size(), points.size());
            best = std::min(best, prefix ? 0 : gap > allowed ? gap : EditDistance(typed, points));
        }
        if (best <= allowed)
            close.push_back({best, field + "（" + label + "）"});
    };
    for (const TFieldDef& f : kind.Table->Fields)
        consider(f.Field, f.Label);
    if (kind.SwitchField)
        consider(kind.SwitchField, kind.SwitchLabel);
    std::stable_sort(close.begin(), close.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string message = std::string(kind.Table->Title) + "に項目 " + name + " はありません";
    for (const TTableKind& other : TableKinds())
        if (&other != &kind && (FindFieldByName(*other.Table, name) || IsSwitchName(other, name)))
            return message + "（" + other.Key + " の項目です）";
    if (close.empty())
        return message + "（項目の一覧: qfsave set --help）";
    message += "（近い項目: ";
    for (size_t i = 0; i < close.size() && i < 3; ++i)
        message += (i ? ", " : "") + close[i].second;
    return message + "）";
}

std::string TwiceMessage(const std::string& first, const std::string& second)
{
    return "項目 " + second + " が二度指定されています" +
           (first == second ? "" : "（" + first + " と同じ項目です）");
}

void Say(std::ostream& err, const std::string& text) { err << "qfsave: " << text << '\n'; }

std::string Reason(const TSysError& error)
{
    return error.Failed() ? "（" + SysErrorMessage(error) + "）" : "";
}

const TTableKind& FindTableKind(const std::string& key)
{
    for (const TTableKind& kind : TableKinds())
        if (key == kind.Key)
            return kind;
    throw TUsageError("表は countries か generals です: " + key);
}

std::vector<const TTableDef*> AllTables()
{
    std::vector<const TTableDef*> tables;
    for (const TTableKind& kind : TableKinds())
        tables.push_back(kind.Table);
    return tables;
}

namespace {

void CheckLoaded(const TZubFileDump& dump, bool loaded, const std::vector<const TTableDef*>& tables)
{
    if (!loaded)
        throw TFileError(dump.ErrMsg + Reason(dump.Error));
    for (const TTableDef* table : tables) {
        const TOutcome whole = CheckLength(dump, *table);
        if (!whole.Ok)
            throw TFileError(whole.Message);
    }
}

} // namespace

void LoadSave(TZubFileDump& dump, const std::string& path,
              const std::vector<const TTableDef*>& tables)
{
    dump.FileName = path;
    CheckLoaded(dump, dump.Load(), tables);
}

void LoadTables(TZubFileDump& dump, const std::string& path,
                const std::vector<const TTableDef*>& tables)
{
    dump.FileName = path;
    CheckLoaded(dump, dump.LoadHead(TablesEnd()), tables);
}

TRecord ReadRecord(TZubFileDump& dump, const TTableDef& table, int32_t index)
{
    TRecord record;
    record.Index = index;
    record.Name = ReadRecordName(dump, table, index);
    for (const TFieldDef& field : table.Fields)
        record.Values.push_back(ReadField(dump, field));
    for (int32_t offset : table.SwitchOffsets)
        record.Switch.push_back(dump.ReadByte(offset));
    return record;
}

std::string RecordLabel(const TTableKind& kind, const TRecord& record)
{
    return std::string(kind.Word) + " " + IntToStr(record.Index) + " " + DecodeCP932(record.Name);
}

std::string ChangeLine(const std::string& label, const std::string& field,
                       const std::string& before, const std::string& after)
{
    return label + " " + field + ": " + before + " -> " + after;
}

namespace {

std::string SwitchText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t b : bytes)
        text += (text.empty() ? "" : " ") + IntToStr(b);
    return text;
}

} // namespace

std::vector<std::string> ValueChanges(const TTableKind& kind, const TRecord& before,
                                      const TRecord& after)
{
    const std::string label = RecordLabel(kind, before);
    std::vector<std::string> lines;
    for (size_t f = 0; f < kind.Table->Fields.size(); ++f)
        if (before.Values[f] != after.Values[f])
            lines.push_back(ChangeLine(label, kind.Table->Fields[f].Field,
                                       IntToStr(before.Values[f]), IntToStr(after.Values[f])));
    if (before.Switch != after.Switch)
        lines.push_back(ChangeLine(label, kind.SwitchField, SwitchText(before.Switch),
                                   SwitchText(after.Switch)));
    return lines;
}

std::string LocalTime(int64_t nanoseconds)
{
    const time_t seconds = static_cast<time_t>(nanoseconds / 1000000000);
    // qfsave runs one thread: the C library's shared result of localtime is safe here.
    const tm* local = std::localtime(&seconds);
    char text[32];
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0)
        return std::to_string(seconds);
    return text;
}

std::vector<std::string> ChangeSetLines(const TSaveRecords& records)
{
    std::vector<std::string> lines;
    for (const TFieldChange& change : records.Changes()) {
        const TFieldRef& f = change.Field;
        const TTableKind* kind = nullptr;
        for (const TTableKind& k : TableKinds())
            if (k.Table == f.Table)
                kind = &k;
        const TRecord record{f.Record, records.Name(*f.Table, f.Record), {}, {}};
        const bool isSwitch = TSaveRecords::IsSwitchColumn(*f.Table, f.Column);
        lines.push_back(ChangeLine(
            RecordLabel(*kind, record),
            isSwitch ? kind->SwitchField : f.Table->Fields[static_cast<size_t>(f.Column)].Field,
            TSaveRecords::ValueText(f, change.Loaded), TSaveRecords::ValueText(f, change.Wanted)));
    }
    return lines;
}

bool ChangeSave(const std::string& path, const std::vector<const TTableDef*>& tables,
                const std::function<bool(TSaveRecords&)>& change, std::ostream& err,
                const TRunSettings& settings, bool backUp)
{
    // Locked from the load to the write: a second command waits and then loads this one's result.
    TSaveRoad road;
    TSaveSteps steps = CommandSteps(path, err, settings);
    LockSave(road, path, steps);
    // Only the tables' stretch is read: the write puts the change set over the file as it is,
    // so the rest of a large save costs neither a read nor a write here.
    TZubFileDump dump(nullptr);
    LoadTables(dump, path, tables);
    TSaveRecords records(dump, tables);
    if (!change(records))
        return false;
    // Our lock keeps our own writers out, not the game: what it wrote in the moment between
    // the load and the write keeps its values, and a value it changed that this command
    // changes too ends the command with nothing written.
    steps.Records = &records;
    steps.UnchangedWritesNothing = true;
    steps.MergeChanged = [&](const std::vector<TFieldChange>& plan) {
        const std::vector<AnsiString> conflicts = SaveConflictLines(records, plan);
        if (!conflicts.empty()) {
            Say(err, "次の値はほかのプログラムも変更しました。");
            for (const AnsiString& line : conflicts)
                Say(err, "  " + line);
            return TMergeChoice::Decline;
        }
        Say(err,
            "ファイル " + path +
                " は読み込んだ後にほかのプログラムが変更しました。変更した値だけを書き込みます。");
        return TMergeChoice::Ours;
    };
    // The editors' write: the file as it is on disk kept in the history (CommandSteps) and
    // backed up, then the save over it; without the backup nothing is written unless the user
    // said so.
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = path;
    if (backUp)
        steps.BackUp = &backup;
    return WriteLockedSave(road, dump, steps, err);
}

void RefuseUntrimmedName(const std::string& path)
{
    if (Trim(path) != path)
        throw TUsageError("ファイル名の前後に空白か制御文字があります: '" + path + "'");
}

} // namespace qfsave
