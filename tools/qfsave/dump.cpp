#include "commands.h"

#include "csv.h"
#include "qfsave.h"
#include "rtl/codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qfsave {
namespace {

// One column of a dump: a field, or the table's switch bytes (JSON "Proficiency": [a, b], CSV
// Proficiency1 and Proficiency2).
struct TColumn {
    const TFieldDef* Field; // nullptr for the switch bytes
};

std::vector<TColumn> AllColumns(const TTableKind& kind)
{
    std::vector<TColumn> columns;
    for (const TFieldDef& f : kind.Table->Fields)
        columns.push_back({&f});
    if (kind.SwitchField)
        columns.push_back({nullptr});
    return columns;
}

// "Money,忠誠,proficiency": the named columns in the order given.
std::vector<TColumn> ChosenColumns(const TTableKind& kind, const std::string& list)
{
    std::vector<TColumn> columns;
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = list.substr(from, comma - from);
        from = comma + 1;
        if (name.empty())
            throw TUsageError("--fields は 項目,項目,... の形で指定してください: " + list);
        const TFieldDef* field = FindFieldByName(*kind.Table, name);
        if (!field && !IsSwitchName(kind, name))
            throw TUsageError(UnknownFieldMessage(kind, name));
        const std::string canonical = field ? field->Field : kind.SwitchField;
        if (std::find(names.begin(), names.end(), canonical) != names.end())
            throw TUsageError("項目 " + canonical + " が二度指定されています");
        names.push_back(canonical);
        columns.push_back({field});
    }
    return columns;
}

int32_t Value(const TTableDef& table, const TRecord& record, const TFieldDef& field)
{
    return record.Values[static_cast<size_t>(&field - table.Fields.data())];
}

void WriteJson(TZubFileDump& dump, const TTableKind& kind, const std::vector<TColumn>& columns,
               std::ostream& out)
{
    const TTableDef& table = *kind.Table;
    // Keys in the order of the columns, which is the editor's box order unless --fields says.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        nlohmann::ordered_json item;
        item["index"] = record.Index;
        item["name"] = DecodeCP932(record.Name);
        for (const TColumn& c : columns) {
            if (c.Field)
                item[c.Field->Field] = Value(table, record, *c.Field);
            else
                item[kind.SwitchField] = record.Switch;
        }
        records.push_back(std::move(item));
    }
    out << records.dump(2) << '\n';
}

void WriteCsv(TZubFileDump& dump, const TTableKind& kind, const std::vector<TColumn>& columns,
              std::ostream& out)
{
    const TTableDef& table = *kind.Table;
    out << "index,name";
    for (const TColumn& c : columns) {
        if (c.Field)
            out << ',' << c.Field->Field;
        else
            for (size_t k = 0; k < table.SwitchOffsets.size(); ++k)
                out << ',' << SwitchColumn(kind, k);
    }
    out << '\n';
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        out << record.Index << ',' << CsvField(DecodeCP932(record.Name));
        for (const TColumn& c : columns) {
            if (c.Field)
                out << ',' << Value(table, record, *c.Field);
            else
                for (uint8_t b : record.Switch)
                    out << ',' << static_cast<int>(b);
        }
        out << '\n';
    }
}

struct TDumpArgs {
    std::string Save;
    std::string Table = "countries";
    std::string Format = "json";
    std::string Fields; // empty for every column
    bool Bom = false;
};

int Dump(const TDumpArgs& args, std::ostream& out)
{
    const TTableKind& kind = FindTableKind(args.Table);
    if (args.Format != "json" && args.Format != "csv")
        throw TUsageError("形式は json か csv です: " + args.Format);
    const std::vector<TColumn> columns =
        args.Fields.empty() ? AllColumns(kind) : ChosenColumns(kind, args.Fields);
    TZubFileDump dump(nullptr);
    LoadTables(dump, args.Save, {kind.Table});
    // A spreadsheet on Japanese Windows reads a file without the mark as CP932.
    if (args.Bom)
        out << Utf8Bom;
    if (args.Format == "csv")
        WriteCsv(dump, kind, columns, out);
    else
        WriteJson(dump, kind, columns, out);
    return ExitOk;
}

const char DumpSynopsis[] =
    "qfsave dump <セーブデータ> [--table countries|generals] [--format json|csv] [--fields <項目>,...] [--bom]";

std::string DumpHelp()
{
    return std::string("使い方: ") + DumpSynopsis + "\n\n" +
           "表の全記録を、番号、名前、エディターに表示される全項目とともに UTF-8 で出力します。\n"
           "名前はエディターと同じく CP932 から読みます。\n\n"
           "  --table countries  " +
           CountryTable.Title + "（" + IntToStr(CountryTable.Count) +
           " 記録、既定）\n"
           "  --table generals   " +
           GeneralTable.Title + "（" + IntToStr(GeneralTable.Count) +
           " 記録）\n"
           "  --format json      JSON の配列（既定）\n"
           "  --format csv       見出し行のある CSV\n"
           "  --fields 項目,...  番号と名前のほかは、この項目だけをこの順に出力します（金銭,Iron など）\n"
           "  --bom              先頭に UTF-8 の BOM を付けます（日本語版 Windows の表計算ソフト向け）\n\n"
           "generals では内政熟練度の 2 バイトも出力します（JSON では \"Proficiency\": [a, b]、\n"
           "CSV では Proficiency1 と Proficiency2 の列）。255 と 255 なら「Ｍａｘにする」の状態です。\n\n"
           "例:\n"
           "  qfsave dump User1.qf --table generals --format csv > generals.csv\n"
           "  qfsave dump User1.qf --format csv --fields 金銭,食料 --bom > countries.csv\n";
}

TRunner DefineDump(CLI::App& app)
{
    const auto args = std::make_shared<TDumpArgs>();
    AddPositional(app, "save", args->Save);
    AddValue(app, "--table", args->Table);
    AddValue(app, "--format", args->Format);
    AddValue(app, "--fields", args->Fields);
    AddFlag(app, "--bom", args->Bom);
    return
        [args](std::ostream& out, std::ostream&, const TRunSettings&) { return Dump(*args, out); };
}

} // namespace

const TCommand DumpCommand = {
    "dump",       "表の全記録を JSON か CSV で出力します",
    DumpSynopsis, "qfsave dump User1.qf --table generals --format csv",
    DumpHelp,     DefineDump,
};

} // namespace qfsave
