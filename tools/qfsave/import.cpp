/*
 * Reads a CSV or JSON file and puts the values that differ into a save. Import decodes the file,
 * splits it into rows and picks the table; inside ChangeSave it then calls ImportRows, where a
 * TRowImport finds the record of each row and writes to the loaded image. Reasons against the file
 * are gathered over all rows instead of ending at the first, and a single one makes the callback
 * return false. The image can hold some of the new values by then, so it must not be saved while
 * there are reasons.
 */
#include "commands.h"

#include "importfile.h"
#include "qfsave.h"
#include "rtl/codec.h"
#include "savefile/saveroad.h"
#include "savefile/textrules.h"

#include <algorithm>
#include <map>
#include <set>

namespace qfsave {
namespace {

// Switch is one key for all the switch bytes, as JSON has it; SwitchByte is one of them in a
// column of its own, as CSV has it.
enum class TColumnKind { Index, Name, Field, Switch, SwitchByte, Unknown };

// What an entry's key names in a table.
struct TColumnRef {
    TColumnKind Kind = TColumnKind::Unknown;
    // Set only for the kind Field. It points into the table's Fields, and ApplyRow works out the
    // field's position from that address.
    const TFieldDef* Field = nullptr;
    size_t Byte = 0; // for SwitchByte
};

// The first match wins, in the order index, name, field, switch, single switch byte. A key that
// matches nothing comes back as Unknown, and the caller decides what that means.
TColumnRef ResolveColumn(const TTableKind& kind, const std::string& key)
{
    if (IsIndexName(key))
        return {TColumnKind::Index};
    if (IsNameName(key))
        return {TColumnKind::Name};
    if (const TFieldDef* field = FindFieldByName(*kind.Table, key))
        return {TColumnKind::Field, field};
    if (IsSwitchName(kind, key))
        return {TColumnKind::Switch};
    // The English column names match in either case, the Japanese labels only exactly. k counts
    // from 0, so "Proficiency2" gives Byte 1.
    for (size_t k = 0; k < kind.Table->SwitchOffsets.size(); ++k)
        if (AsciiLower(key) == AsciiLower(SwitchColumn(kind, k)) ||
            key == SwitchColumn(kind, k, true))
            return {TColumnKind::SwitchByte, nullptr, k};
    return {};
}

// Every key of the rows, each once.
std::set<std::string> KeysOf(const std::vector<TSourceRow>& rows)
{
    std::set<std::string> keys;
    for (const TSourceRow& row : rows)
        for (const TEntry& entry : row.Entries)
            keys.insert(entry.Key);
    return keys;
}

} // namespace

// Picks the table in which the most distinct keys name a field or the switch bytes. Index and name
// fit every table and tell nothing, so they are not counted.
const TTableKind& InferTable(const std::vector<TSourceRow>& rows)
{
    const TTableKind* best = &TableKinds().front();
    size_t bestCount = 0;
    const std::set<std::string> keys = KeysOf(rows);
    for (const TTableKind& kind : TableKinds()) {
        size_t known = 0;
        for (const std::string& key : keys) {
            const TColumnKind k = ResolveColumn(kind, key).Kind;
            known += k != TColumnKind::Unknown && k != TColumnKind::Index && k != TColumnKind::Name;
        }
        // Strictly more is needed to take over, so on a tie, or when no key is known anywhere, the
        // earlier table stays. With 3 known keys in both tables the first one is chosen.
        if (known > bestCount) {
            best = &kind;
            bestCount = known;
        }
    }
    return *best;
}

namespace {

struct TImportArgs {
    std::string Save;
    std::string File;
    std::string Table; // found from the columns when empty
    bool IgnoreNames = false;
    bool NoBak = false; // write without making the .BAK first, as set --no-bak
    bool DryRun = false;
};

// Checks the rows against the loaded save as the editors check their boxes and puts the values
// that pass into the image. Values equal to the stored ones pass as they are, even outside the
// entry ranges, as a box that is never entered keeps its value. Every refusal lands in Reasons.
class TRowImport {
public:
    // Keeps references to the dump and the kind, so both must outlive the object, and the table
    // must already be loaded into the dump.
    TRowImport(TZubFileDump& dump, const TTableKind& kind, bool ignoreNames)
        : FDump(dump), FKind(kind), FTable(*kind.Table), FIgnoreNames(ignoreNames)
    {
    }

    // The change lines of every row, in order.
    std::vector<std::string> Apply(const std::vector<TSourceRow>& rows)
    {
        // All keys are resolved before the first row, because the lookups with FColumns[...]
        // further down would silently add an Unknown entry for a key that is not there.
        for (const std::string& key : KeysOf(rows))
            FColumns[key] = ResolveColumn(FKind, key);
        std::vector<std::string> lines;
        for (const TSourceRow& row : rows) {
            const int32_t record = Record(row);
            // The reason is already noted; the remaining rows are still checked, so one run shows
            // all that is wrong with the file.
            if (record < 0)
                continue;
            // A record is taken from one row at most, so this is its state as it was in the save,
            // before any change by this import.
            const TRecord before = ReadRecord(FDump, FTable, record);
            ApplyRow(row, before);
            // The lines come from reading the image again, not from the file, so they show just
            // what was really put in: equal and refused values do not appear.
            const std::vector<std::string> changes =
                ValueChanges(FKind, before, ReadRecord(FDump, FTable, record));
            lines.insert(lines.end(), changes.begin(), changes.end());
        }
        return lines;
    }

    std::vector<std::string> Reasons;
    bool NamesDiffer() const { return FNamesDiffer; }

private:
    // A list gives an empty text instead of its first element, so [5] cannot pass as index 5, nor
    // can a list pass as a name by its first text.
    static std::string Single(const TEntry& entry)
    {
        return entry.IsList || entry.Texts.empty() ? "" : entry.Texts.front();
    }

    // The record the row's index names, once per file; -1 with a reason otherwise.
    int32_t Record(const TSourceRow& row)
    {
        const TEntry* index = nullptr;
        for (const TEntry& entry : row.Entries)
            if (FColumns[entry.Key].Kind == TColumnKind::Index)
                index = &entry;
        if (!index) {
            Reasons.push_back(row.Where + ": index（" + IndexLabel + "）がありません");
            return -1;
        }
        const std::string text = Trim(Single(*index));
        int32_t record = -1;
        // The digits are checked first, so "-1" is refused and only the upper bound is left to
        // compare. In a table of 50 records "49" passes and "50" does not; a number too large for
        // 32 bits already fails in TryStrToInt.
        if (!IsDecimalDigits(text) || !TryStrToInt(text, record) || record >= FTable.Count) {
            Reasons.push_back(row.Where + ": " + index->Key + " " + text +
                              " は記録番号ではありません（0～" + IntToStr(FTable.Count - 1) + "）");
            return -1;
        }
        // insert leaves an existing entry alone and returns it, so on a repeat seen->second is the
        // place of the earlier row, which the message names.
        const auto [seen, first] = FSeen.insert({record, row.Where});
        if (!first) {
            Reasons.push_back(row.Where + ": " + index->Key + " " + IntToStr(record) + " は " +
                              seen->second + "にもあります");
            return -1;
        }
        return record;
    }

    // Fields go into the image one by one as their entries pass. Switch bytes are only collected
    // during the loop and judged after it, since in CSV each comes from its own entry and the rule
    // holds for all of them together.
    void ApplyRow(const TSourceRow& row, const TRecord& before)
    {
        std::vector<uint8_t> switchBytes = before.Switch;
        std::string switchKeys; // "Proficiency1, Proficiency2", as the file names them
        std::set<size_t> given; // fields by their row, the switch bytes after them
        for (const TEntry& entry : row.Entries) {
            const TColumnRef ref = FColumns[entry.Key];
            const std::string where = row.Where + " " + entry.Key + ": ";
            switch (ref.Kind) {
            case TColumnKind::Index:
                break;
            case TColumnKind::Unknown:
                // insert reports true only the first time, so a wrong column heading gives one
                // reason and not one for each row.
                if (FUnknownKeys.insert(entry.Key).second)
                    Reasons.push_back(UnknownFieldMessage(FKind, entry.Key));
                break;
            case TColumnKind::Name:
                // Names are never written. They are compared as dump decodes them, to confirm that
                // the index still means the record the row was made from.
                if (!FIgnoreNames && Single(entry) != DecodeCP932(before.Name)) {
                    Reasons.push_back(row.Where + ": index " + IntToStr(before.Index) +
                                      " の名前が違います（ファイル: " + Single(entry) +
                                      "、セーブデータ: " + DecodeCP932(before.Name) + "）");
                    // Makes Refuse add the hint about --ignore-names.
                    FNamesDiffer = true;
                }
                break;
            case TColumnKind::Field:
                // An entry that is no list has to hold one text, as front() below relies on it.
                // Once stands before ApplyField, so the second mention of a field is refused and
                // not applied over the first.
                if (entry.IsList)
                    Reasons.push_back(where + "値は一つだけです");
                else if (Once(given, {static_cast<size_t>(ref.Field - FTable.Fields.data())},
                              where))
                    ApplyField(before, *ref.Field, entry.Texts.front(), where);
                break;
            case TColumnKind::Switch:
            case TColumnKind::SwitchByte: {
                const bool whole = ref.Kind == TColumnKind::Switch;
                // The key for all bytes needs a list with one element per byte: for two bytes
                // [255, 255] passes, while [255] or a plain 255 is refused. The key for one byte
                // takes only a plain value.
                if (whole ? !entry.IsList || entry.Texts.size() != switchBytes.size()
                          : entry.IsList) {
                    Reasons.push_back(
                        where +
                        (whole
                             ? "JSON では [255, 255] の形、CSV では Proficiency1 と Proficiency2 の列です"
                             : "値は一つだけです"));
                    break;
                }
                // The bytes this entry sets: 0 and 1 for the whole key of a table with two, or
                // just 1 for "Proficiency2".
                std::vector<size_t> bytes;
                for (size_t k = 0; k < switchBytes.size(); ++k)
                    if (whole || ref.Byte == k)
                        bytes.push_back(k);
                // Switch bytes are numbered on from the fields: in a table of 10 fields they are
                // 10 and 11. The whole key and a single byte share these numbers, so "Proficiency"
                // next to "Proficiency1" counts as a repeat.
                std::vector<size_t> targets;
                for (size_t k : bytes)
                    targets.push_back(FTable.Fields.size() + k);
                if (!Once(given, targets, where))
                    break;
                switchKeys += (switchKeys.empty() ? "" : ", ") + entry.Key;
                // Texts[t] belongs to bytes[t]. For a single byte there is one text, and it goes
                // to the byte that the key names, not to byte 0.
                for (size_t t = 0; t < bytes.size(); ++t)
                    ReadSwitchByte(entry.Texts[t], where, switchBytes[bytes[t]]);
                break;
            }
            }
        }
        // The switch bytes are only ever set together to 255, by "Ｍａｘにする"; any other change
        // would write a state no window can make.
        if (switchBytes == before.Switch)
            return;
        // Reached only if something differs from the save. With 0 0 stored, a row that gives 255
        // for the first byte alone ends up as 255 0 and is refused, while 255 255 goes on to the
        // write.
        if (std::any_of(switchBytes.begin(), switchBytes.end(),
                        [](uint8_t b) { return b != 255; })) {
            Reasons.push_back(row.Where + " " + switchKeys + ": " + FKind.SwitchLabel +
                              "は 255 255（Ｍａｘにする）か元の値だけを取ります");
            return;
        }
        // Byte offsets count from Offset, so it is set to the start of the record first. Each byte
        // gets 255, which is the one new state that can get here.
        FDump.Offset = FTable.RecordBase(before.Index);
        for (int32_t offset : FTable.SwitchOffsets)
            FDump.WriteByte(255, offset);
    }

    // Each field and switch byte once per row, under whichever name.
    bool Once(std::set<size_t>& given, const std::vector<size_t>& targets, const std::string& where)
    {
        // The loop does not stop at a repeat: all targets are marked as given, and an entry that
        // repeats two bytes still yields one reason.
        bool twice = false;
        for (size_t t : targets)
            twice |= !given.insert(t).second;
        if (twice)
            Reasons.push_back(where + "同じ項目が二度あります");
        return !twice;
    }

    // Turns the exception for a text that is no number into a reason with its place. On false,
    // value is left as it was.
    bool Convert(const std::string& text, const std::string& where, int32_t& value)
    {
        try {
            value = ReadNumber(text);
            return true;
        } catch (const EConvertError& e) {
            Reasons.push_back(where + e.Message());
            return false;
        }
    }

    void ApplyField(const TRecord& before, const TFieldDef& field, const std::string& text,
                    const std::string& where)
    {
        int32_t value = 0;
        // The comparison with the stored value comes before the range check on purpose. If a field
        // allows 0 to 100 and the save holds 120, then 120 in the file passes as unchanged and 121
        // is refused. field must be a reference into FTable.Fields, as its address gives the index
        // into Values.
        if (!Convert(text, where, value) ||
            value == before.Values[static_cast<size_t>(&field - FTable.Fields.data())])
            return;
        if (value < field.Min || value > field.Max) {
            Reasons.push_back(where + RangeMessage(field));
            return;
        }
        FDump.Offset = FTable.RecordBase(before.Index);
        WriteField(FDump, field, value);
    }

    // A refused text leaves byte alone, so the stored value stays in place for the check at the
    // end of ApplyRow.
    void ReadSwitchByte(const std::string& text, const std::string& where, uint8_t& byte)
    {
        int32_t value = 0;
        if (!Convert(text, where, value))
            return;
        // The range is checked on the 32-bit value, before the cast: 256 would otherwise turn into
        // 0 unnoticed.
        if (value < 0 || value > 255)
            Reasons.push_back(where + "値が無効です。有効値は（0～255）です。");
        else
            byte = static_cast<uint8_t>(value);
    }

    TZubFileDump& FDump;
    const TTableKind& FKind;
    const TTableDef& FTable;
    const bool FIgnoreNames;
    std::map<std::string, TColumnRef> FColumns; // each key resolved once, however many rows
    std::map<int32_t, std::string> FSeen;       // record -> where its row is
    std::set<std::string> FUnknownKeys;         // each told once
    bool FNamesDiffer = false;
};

} // namespace

// Starts from fresh state on each call, so repeated indexes are noticed within one set of rows.
// The dump is changed even when Reasons comes back filled; a caller has to drop it then.
TRowsImported ImportRows(TZubFileDump& dump, const TTableKind& kind,
                         const std::vector<TSourceRow>& rows, bool ignoreNames)
{
    TRowImport import(dump, kind, ignoreNames);
    TRowsImported imported;
    imported.Lines = import.Apply(rows);
    imported.Reasons = import.Reasons;
    imported.NamesDiffer = import.NamesDiffer();
    return imported;
}

namespace {

// A file every row of which is wrong would bury the terminal; the first reasons show what to
// mend, the count how much more there is.
constexpr size_t MaxListedReasons = 50;

// Writes to the error stream alone, so the output stays empty on a refusal. With 53 reasons, 50
// are listed and the last line counts the other 3.
int Refuse(const std::vector<std::string>& reasons, bool namesDiffer, std::ostream& err)
{
    for (size_t i = 0; i < std::min(reasons.size(), MaxListedReasons); ++i)
        Say(err, reasons[i]);
    if (reasons.size() > MaxListedReasons)
        Say(err, "ほか " + std::to_string(reasons.size() - MaxListedReasons) + " 件");
    if (namesDiffer)
        Say(err, "名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください");
    Say(err, "ファイルは書き換えていません。");
    return ExitRefused;
}

int Import(const TImportArgs& args, std::ostream& out, std::ostream& err,
           const TRunSettings& settings)
{
    RefuseUntrimmedName(args.Save);
    // Looked up before the import file is read. Null means that the table is found from the keys
    // once the rows are known.
    const TTableKind* chosen = args.Table.empty() ? nullptr : &FindTableKind(args.Table);

    const std::string bytes = ReadImportFile(args.File);
    std::vector<TSourceRow> rows;
    // A text that cannot be decoded is thrown again as TRefused from the inner handler, so the
    // outer one deals with it just like a fault in the rows. ReadImportFile stands outside, and
    // its exceptions go on to the caller.
    try {
        TImportText text;
        try {
            text = DecodeImportText(bytes);
        } catch (const TEncodingError& e) {
            throw TRefused{{args.File + ": " + e.what()}};
        }
        if (text.FromCP932)
            Say(err, args.File + " は UTF-8 ではないので CP932 として読みました");
        rows = ReadImportRows(text.Utf8);
    } catch (const TRefused& refused) {
        return Refuse(refused.Reasons, false, err);
    }
    const TTableKind& kind = chosen ? *chosen : InferTable(rows);

    // Declared outside the callback, which fills it; the lines and reasons are still needed once
    // ChangeSave has returned.
    TRowsImported imported;
    const bool written = ChangeSave(
        args.Save, {kind.Table},
        [&](TSaveRecords& records) {
            // The rows are applied to the image in every case, also for --dry-run, because the
            // change lines come from it. True, the answer that asks for the write, needs no
            // reasons, at least one change and no dry run.
            imported = ImportRows(records.Image(), kind, rows, args.IgnoreNames);
            return imported.Reasons.empty() && !imported.Lines.empty() && !args.DryRun;
        },
        err, settings, !args.NoBak);
    const std::vector<std::string>& lines = imported.Lines;
    // Reasons come first: a refused import prints no change lines, although the valid rows may
    // have produced some.
    if (!imported.Reasons.empty())
        return Refuse(imported.Reasons, imported.NamesDiffer, err);
    for (const std::string& line : lines)
        out << line << '\n';
    // A dry run that would change nothing gets the text for nothing to write; the remark about
    // --dry-run is kept for when there are changes that were held back.
    if (written)
        out << "データを書き換えました。\n";
    else if (lines.empty() || !args.DryRun)
        out << NothingToWriteText << '\n';
    else
        out << "--dry-run のため、ファイルは書き換えていません。\n";
    return ExitOk;
}

const char ImportSynopsis[] =
    "qfsave import <セーブデータ> <ファイル.csv|ファイル.json> [--table countries|generals] [--ignore-names] [--no-bak] [--dry-run]";

std::string ImportHelp()
{
    return std::string("使い方: ") + ImportSynopsis + "\n\n" +
           "dump が書き出した CSV か JSON（表計算ソフトで直したものも）を読み、記録を番号（index）で\n"
           "探して、変わった値だけを書き換えます。値はエディターの入力欄と同じく確かめます。元のままの\n"
           "値は有効値の外でもそのまま通ります。無効な値が一つでもあれば、理由を表示して（50 件を\n"
           "超えればその先は件数だけ）何も書き込みません（終了コード 1）。書き込むときは set と同じく\n"
           "一度だけバックアップを作ります。一つの行（JSON の一つの記録）の項目は 256 個までです。\n\n"
           "  --table countries|generals  表（省略すると列の名前から決めます）\n"
           "  --ignore-names              name の列をセーブデータの名前と比べません\n"
           "  --no-bak                    バックアップ（.BAK）を作らずに書き込みます\n"
           "  --dry-run                   変わる値を表示するだけで書き込みません\n\n"
           "読めるもの: UTF-8（BOM があれば一つ読み飛ばします）。UTF-8 でなければ CP932 として読み、\n"
           "そのことを表示します。UTF-16 は読めません。改行は CRLF と LF、引用符は RFC 4180 のとおり\n"
           "（引用符の中の改行も）。空の行と右端の空の列は無視します。ファイルにない行と列の値は\n"
           "変わりません。行の途中の空の項目は、空の入力欄と同じく整数ではないので取り込みません。\n"
           "列の名前は英語（大文字小文字は問いません）か、エディターの画面の名前です（番号、名前、\n"
           "金銭、内政熟練度1 など。dump の日本語の見出し）。値は全角の数字とマイナス（５０、－３）も\n"
           "読みます。CSV の name の先頭のアポストロフィ（'）は一つ取り除きます（dump が = + - @ などの\n"
           "前に付けたもの）。\n"
           "内政熟練度は 255 255（Ｍａｘにする）か元の値だけを取ります。同じ index が二度あれば\n"
           "取り込みません。name がセーブデータの名前と違えば取り込みません（CP932 で保存して\n"
           "「?」になった名前などは --ignore-names で）。\n\n"
           "例:\n"
           "  qfsave import User1.qf generals.csv --dry-run\n"
           "  qfsave import User1.qf countries.json\n";
}

TRunner DefineImport(CLI::App& app)
{
    // Shared with the runner, which reads the options only after the command line has been parsed,
    // when this function is long done.
    const auto args = std::make_shared<TImportArgs>();
    AddPositional(app, "save", args->Save);
    AddPositional(app, "file", args->File);
    AddValue(app, "--table", args->Table);
    AddFlag(app, "--ignore-names", args->IgnoreNames);
    AddFlag(app, "--no-bak", args->NoBak, "--no-backup");
    AddFlag(app, "--dry-run", args->DryRun);
    return [args](std::ostream& out, std::ostream& err, const TRunSettings& settings) {
        return Import(*args, out, err, settings);
    };
}

} // namespace

const TCommand ImportCommand = {
    "import",       "dump の CSV か JSON を読んで値を書き換えます",
    ImportSynopsis, "qfsave import User1.qf generals.csv --dry-run",
    ImportHelp,     DefineImport,
};

} // namespace qfsave
