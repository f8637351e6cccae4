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

struct TDumpArgs {
    std::string Save;
    std::string Table = "countries";
    std::string Format = "json";
};

int Dump(const TDumpArgs& args, std::ostream& out)
{
    const TTableDef& table = *FindTableKind(args.Table).Table;
    if (args.Format != "json" && args.Format != "csv")
        throw TUsageError("形式は json か csv です: " + args.Format);
    TZubFileDump dump(nullptr);
    LoadTables(dump, args.Save, {&table});
    if (args.Format == "csv")
        WriteCsv(dump, table, out);
    else
        WriteJson(dump, table, out);
    return ExitOk;
}

const char DumpSynopsis[] = "qfsave dump <セーブデータ> [--table countries|generals] [--format json|csv]";

std::string DumpHelp()
{
    return std::string("使い方: ") + DumpSynopsis + "\n\n" +
           "表の全記録を、番号、名前、エディターに表示される全項目とともに UTF-8 で出力します。\n"
           "名前はエディターと同じく CP932 から読みます。\n\n"
           "  --table countries  " + CountryTable.Title + "（" + IntToStr(CountryTable.Count) + " 記録、既定）\n"
           "  --table generals   " + GeneralTable.Title + "（" + IntToStr(GeneralTable.Count) + " 記録）\n"
           "  --format json      JSON の配列（既定）\n"
           "  --format csv       見出し行のある CSV\n\n"
           "例:\n"
           "  qfsave dump User1.qf --table generals --format csv > generals.csv\n";
}

TRunner DefineDump(CLI::App& app)
{
    const auto args = std::make_shared<TDumpArgs>();
    AddPositional(app, "save", args->Save);
    AddValue(app, "--table", args->Table);
    AddValue(app, "--format", args->Format);
    return [args](std::ostream& out, std::ostream&) { return Dump(*args, out); };
}

} // namespace

const TCommand DumpCommand = {
    "dump", "表の全記録を JSON か CSV で出力します", DumpSynopsis,
    "qfsave dump User1.qf --table generals --format csv", DumpHelp, DefineDump,
};

} // namespace qfsave
