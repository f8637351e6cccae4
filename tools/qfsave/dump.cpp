/*
 * Writes every record of one table of a save as JSON or CSV. DefineDump ties the options to a
 * TDumpArgs, and the runner it returns passes them to Dump, which checks the words, settles the
 * columns and loads the table before one of the two writers runs. WriteJson and WriteCsv take the
 * same column list and the same THeadings, so both formats carry the same values in the same
 * order. A TColumn with a null Field stands for the switch bytes all the way through, and both
 * writers branch on it.
 */
#include "commands.h"

#include "csv.h"
#include "qfsave.h"
#include "rtl/codec.h"
#include "savefile/textrules.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qfsave {
namespace {

// One column of a dump: a field, or the table's switch bytes (JSON "Proficiency": [a, b], CSV
// Proficiency1 and Proficiency2).
struct TColumn {
    const TFieldDef* Field; // nullptr for the switch bytes
};

// The words that head a dump's columns (CSV) and key its values (JSON): the English names, or
// with --headers ja the labels of the windows ("金銭") and the grid ("番号", "名前"). import
// reads both.
struct THeadings {
    // A reference, so the table kind has to outlive the headings.
    const TTableKind& Kind;
    bool Labels;

    std::string Index() const { return Labels ? IndexLabel : "index"; }
    std::string Name() const { return Labels ? NameLabel : "name"; }
    std::string Field(const TFieldDef& field) const { return Labels ? field.Label : field.Field; }
    std::string Switch() const { return Labels ? Kind.SwitchLabel : Kind.SwitchField; }
    std::string SwitchByte(size_t k) const { return SwitchColumn(Kind, k, Labels); }
};

// Takes the fields in the order of the table and puts the switch bytes last, as one column. The
// columns point into the table's own Fields, so that vector must not change while they are in use.
std::vector<TColumn> AllColumns(const TTableKind& kind)
{
    std::vector<TColumn> columns;
    for (const TFieldDef& f : kind.Table->Fields)
        columns.push_back({&f});
    // SwitchField is null for a table without switch bytes, and such a table gets no column for
    // them.
    if (kind.SwitchField)
        columns.push_back({nullptr});
    return columns;
}

// "Money,忠誠,proficiency": the named columns in the order given.
std::vector<TColumn> ChosenColumns(const TTableKind& kind, const std::string& list)
{
    std::vector<TColumn> columns;
    std::vector<std::pair<std::string, std::string>>
        names; // each column's English name, as written
    size_t from = 0;
    // The bound is <= so that a comma at the end is noticed: "Money," has 6 characters, from
    // becomes 6 after the first name, and one more pass finds an empty name and refuses it. For
    // "Money,Iron" from ends at 11, past the size of 10, and the loop stops.
    while (from <= list.size()) {
        // Without a further comma find returns npos; min turns that into the end of the list, so
        // the last name runs to its end.
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = list.substr(from, comma - from);
        from = comma + 1;
        if (name.empty())
            throw TUsageError("--fields は 項目,項目,... の形で指定してください: " + list);
        const TFieldDef* field = FindFieldByName(*kind.Table, name);
        // A null field is fine when the name means the switch bytes; the null then goes into the
        // column as their mark.
        if (!field && !IsSwitchName(kind, name))
            throw TUsageError(UnknownFieldMessage(kind, name));
        // A field can be asked for in English or by its label, so repeats are looked for under the
        // English name: "Money,金銭" is refused as the same column twice. The message quotes both
        // spellings as they were typed.
        const std::string canonical = field ? field->Field : kind.SwitchField;
        for (const auto& [known, written] : names)
            if (known == canonical)
                throw TUsageError(TwiceMessage(written, name));
        names.push_back({canonical, name});
        columns.push_back({field});
    }
    return columns;
}

// Values runs parallel to the table's Fields, and the position comes from the address of field. It
// must therefore be a reference into table.Fields itself; a copy would give a meaningless index.
int32_t Value(const TTableDef& table, const TRecord& record, const TFieldDef& field)
{
    return record.Values[static_cast<size_t>(&field - table.Fields.data())];
}

void WriteJson(TZubFileDump& dump, const THeadings& headings, const std::vector<TColumn>& columns,
               std::ostream& out)
{
    const TTableDef& table = *headings.Kind.Table;
    // Keys in the order of the columns, which is the editor's box order unless --fields says.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        nlohmann::ordered_json item;
        // Index and name head every record whatever --fields says, because import finds the record
        // by the one and checks it by the other.
        item[headings.Index()] = record.Index;
        // The JSON library throws when it dumps a string that is not valid UTF-8, so the stored
        // CP932 bytes have to be decoded first.
        item[headings.Name()] = DecodeCP932(record.Name);
        for (const TColumn& c : columns) {
            // The switch bytes become one array of numbers under a single key, such as [255, 255],
            // while CSV spreads them over a column each.
            if (c.Field)
                item[headings.Field(*c.Field)] = Value(table, record, *c.Field);
            else
                item[headings.Switch()] = record.Switch;
        }
        records.push_back(std::move(item));
    }
    // The whole array is built before anything is printed, so an exception while reading a record
    // leaves no half-finished JSON behind.
    out << records.dump(2) << '\n';
}

void WriteCsv(TZubFileDump& dump, const THeadings& headings, const std::vector<TColumn>& columns,
              std::ostream& out)
{
    const TTableDef& table = *headings.Kind.Table;
    out << headings.Index() << ',' << headings.Name();
    // This loop has to take the same branches as the one over the records below, or the headings
    // would no longer stand above their values.
    for (const TColumn& c : columns) {
        if (c.Field)
            out << ',' << headings.Field(*c.Field);
        else
            for (size_t k = 0; k < table.SwitchOffsets.size(); ++k)
                out << ',' << headings.SwitchByte(k);
    }
    out << '\n';
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRecord record = ReadRecord(dump, table, i);
        // A name such as "=1+2" or "@x" would run as a formula in a spreadsheet: its cell
        // starts with an apostrophe, which import takes away again.
        out << record.Index << ',' << CsvField(GuardCsvText(DecodeCP932(record.Name)));
        for (const TColumn& c : columns) {
            // A byte is cast to int before it is printed, since a stream writes uint8_t as a
            // character and 65 would come out as "A".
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
    std::string Fields;         // empty for every column
    std::string Headers = "en"; // "ja": the windows' labels
    bool Bom = false;
};

int Dump(const TDumpArgs& args, std::ostream& out)
{
    const TTableKind& kind = FindTableKind(args.Table);
    // The words are compared exactly, so "CSV" in capitals is refused.
    if (args.Format != "json" && args.Format != "csv")
        throw TUsageError("形式は json か csv です: " + args.Format);
    if (args.Headers != "en" && args.Headers != "ja")
        throw TUsageError("見出しは en か ja です: " + args.Headers);
    const THeadings headings{kind, args.Headers == "ja"};
    const std::vector<TColumn> columns =
        args.Fields.empty() ? AllColumns(kind) : ChosenColumns(kind, args.Fields);
    TZubFileDump dump(nullptr);
    // Loading comes before the byte order mark, so a save that cannot be read leaves the output
    // empty. Only the chosen table is asked for.
    LoadTables(dump, args.Save, {kind.Table});
    // A spreadsheet on Japanese Windows reads a file without the mark as CP932.
    if (args.Bom)
        out << Utf8Bom;
    if (args.Format == "csv")
        WriteCsv(dump, headings, columns, out);
    else
        WriteJson(dump, headings, columns, out);
    return ExitOk;
}

const char DumpSynopsis[] =
    "qfsave dump <セーブデータ> [--table countries|generals] [--format json|csv] [--fields <項目>,...] [--headers en|ja] [--bom]";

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
           "  --headers en       列の名前（CSV の見出し、JSON のキー）を英語にします（index, name, Money。既定）\n"
           "  --headers ja       列の名前をエディターの画面の名前にします（番号, 名前, 金銭）\n"
           "  --bom              先頭に UTF-8 の BOM を付けます（日本語版 Windows の表計算ソフト向け）\n\n"
           "generals では内政熟練度の 2 バイトも出力します（JSON では \"Proficiency\": [a, b]、\n"
           "CSV では Proficiency1 と Proficiency2 の列、--headers ja では 内政熟練度1 と 内政熟練度2）。\n"
           "255 と 255 なら「Ｍａｘにする」の状態です。\n\n"
           "CSV では、= + - @ かタブ、復帰、アポストロフィ（'）で始まる名前の前にアポストロフィを一つ\n"
           "付けます（表計算ソフトが式として実行しないように）。import はそれを一つ取り除きます。\n\n"
           "例:\n"
           "  qfsave dump User1.qf --table generals --format csv > generals.csv\n"
           "  qfsave dump User1.qf --format csv --fields 金銭,食料 --bom > countries.csv\n"
           "  qfsave dump User1.qf --format csv --headers ja > countries.csv\n";
}

TRunner DefineDump(CLI::App& app)
{
    // The options are filled in after this function has returned, so they live on the heap, and
    // the runner's copy of the pointer keeps them alive until the command runs.
    const auto args = std::make_shared<TDumpArgs>();
    AddPositional(app, "save", args->Save);
    AddValue(app, "--table", args->Table);
    AddValue(app, "--format", args->Format);
    AddValue(app, "--fields", args->Fields);
    AddValue(app, "--headers", args->Headers);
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
