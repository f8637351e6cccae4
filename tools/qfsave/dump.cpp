#include "commands.h"

#include "qfsave.h"
#include "rtl/codec.h"

#include <nlohmann/json.hpp>

namespace qfsave {
namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteJson(TZubFileDump& dump, const TTableDef& table, std::ostream& out)
{
    // Keys in the editor's box order, not sorted.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        nlohmann::ordered_json item;
        item["index"] = record.Index;
        item["name"] = DecodeCP932(record.Name);
        for (size_t f = 0; f < table.Fields.size(); ++f)
            item[table.Fields[f].Field] = record.Values[f];
        records.push_back(std::move(item));
    }
    out << records.dump(2) << '\n';
}

void WriteCsv(TZubFileDump& dump, const TTableDef& table, std::ostream& out)
{
    out << "index,name";
    for (const TFieldDef& field : table.Fields)
        out << ',' << field.Field;
    out << '\n';
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        out << record.Index << ',' << CsvField(DecodeCP932(record.Name));
        for (int32_t value : record.Values)
            out << ',' << value;
        out << '\n';
    }
}

} // namespace

int Dump(const TDumpArgs& args, std::ostream& out)
{
    const TTableDef& table = *args.Kind->Table;
    TZubFileDump dump(nullptr);
    LoadTables(dump, args.Save, {&table});
    if (args.Csv)
        WriteCsv(dump, table, out);
    else
        WriteJson(dump, table, out);
    return ExitOk;
}

} // namespace qfsave
