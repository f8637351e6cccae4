#include "records.h"

#include "rtl/codec.h"

namespace qfsave {

const std::vector<TTableKind>& TableKinds()
{
    static const std::vector<TTableKind> kinds = {
        {"countries", "国", &CountryTable, nullptr},
        {"generals", "将軍", &GeneralTable, "Proficiency"},
    };
    return kinds;
}

const TTableKind& FindTableKind(const std::string& key)
{
    for (const TTableKind& kind : TableKinds())
        if (key == kind.Key)
            return kind;
    throw TUsageError("表は countries か generals です: " + key);
}

namespace {

void CheckLoaded(const TZubFileDump& dump, bool loaded, const std::vector<const TTableDef*>& tables)
{
    if (!loaded)
        throw TFileError(dump.ErrMsg);
    for (const TTableDef* table : tables) {
        const AnsiString message = CheckLength(dump, *table);
        if (!message.empty())
            throw TFileError(message);
    }
}

} // namespace

void LoadSave(TZubFileDump& dump, const std::string& path, const std::vector<const TTableDef*>& tables)
{
    dump.FileName = path;
    CheckLoaded(dump, dump.Load(), tables);
}

void LoadTables(TZubFileDump& dump, const std::string& path, const std::vector<const TTableDef*>& tables)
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

std::string ChangeLine(const std::string& label, const std::string& field, const std::string& before,
                       const std::string& after)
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

std::vector<std::string> ValueChanges(const TTableKind& kind, const TRecord& before, const TRecord& after)
{
    const std::string label = RecordLabel(kind, before);
    std::vector<std::string> lines;
    for (size_t f = 0; f < kind.Table->Fields.size(); ++f)
        if (before.Values[f] != after.Values[f])
            lines.push_back(ChangeLine(label, kind.Table->Fields[f].Field, IntToStr(before.Values[f]),
                                       IntToStr(after.Values[f])));
    if (before.Switch != after.Switch)
        lines.push_back(ChangeLine(label, kind.SwitchField, SwitchText(before.Switch), SwitchText(after.Switch)));
    return lines;
}

void RefuseUntrimmedName(const std::string& path)
{
    if (Trim(path) != path)
        throw TUsageError("ファイル名の前後に空白か制御文字があります: '" + path + "'");
}

} // namespace qfsave
