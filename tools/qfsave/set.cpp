/*
 * Sets fields, and on request the switch bytes, to the same values in one, several or all records
 * of a table. Set settles what the command line alone can show, such as options that clash, field
 * names and record ranges, before ChangeSave loads the save. The rest runs in the callback it
 * hands to ChangeSave: a single record is looked up in the loaded image, the values are converted
 * and checked, and the change set is filled. The callback's return value decides whether to write,
 * while its exit code and change lines come back through captured locals.
 */
#include "commands.h"

#include "qfsave.h"
#include "rtl/codec.h"
#include "savefile/saveroad.h"
#include "savefile/textrules.h"

#include <algorithm>
#include <set>

namespace qfsave {
namespace {

const char SetSynopsis[] =
    "qfsave set <セーブデータ> countries|generals <記録>|--all|--records <範囲> "
    "<項目>=<値>... [--max-proficiency] [--no-bak] [--dry-run]";

struct TSetArgs {
    std::string Save;
    std::string Table;
    std::vector<std::string> Words; // the record unless --all or --records, then "Money=50000"...
    bool All = false;
    std::string Records; // "0-9,12"
    bool MaxProficiency = false;
    bool NoBak = false; // write without making the .BAK first
    bool DryRun = false;
};

struct TAssignment {
    // Points into the Fields of the table being changed; Set subtracts Fields.data() from it to
    // get the field's index, so a definition from another table would not do.
    const TFieldDef* Field;
    std::string Name; // as the player wrote it, for the messages: "金銭", "money"
    std::string Text; // converted only after the save is loaded, as an edit box's text is
};

// Resolves names only and leaves the text after the sign unconverted. Throws TUsageError at the
// first bad word, unlike the value checks in Set, which report every refusal.
std::vector<TAssignment> ParseAssignments(const TTableKind& kind,
                                          const std::vector<std::string>& words)
{
    std::vector<TAssignment> assignments;
    for (const std::string& word : words) {
        // The first '=' divides the word, so the value may hold another one or be empty: "Money="
        // gives the name Money and an empty text. "=5" has no name and is refused.
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            throw TUsageError("値は 項目=値 の形で指定してください: " + word);
        const std::string name = word.substr(0, eq);
        const TFieldDef* field = FindFieldByName(*kind.Table, name);
        if (!field)
            throw TUsageError(UnknownFieldMessage(kind, name));
        // Compares the fields found, not the spellings, so "money=1 金銭=2" is refused as one field
        // given twice.
        for (const TAssignment& a : assignments)
            if (a.Field == field)
                throw TUsageError(TwiceMessage(a.Name, name));
        assignments.push_back({field, name, word.substr(eq + 1)});
    }
    return assignments;
}

std::string IndexRange(const TTableDef& table)
{
    return "（0～" + IntToStr(table.Count - 1) + "）";
}

// Callers pass digits alone, which is why only the upper bound is tested here. A number too large
// for int32_t fails the conversion and gets the same out-of-range message.
int32_t ParseIndex(const TTableDef& table, const std::string& text)
{
    int32_t index = -1;
    if (!TryStrToInt(text, index) || index >= table.Count)
        throw TUsageError("記録番号 " + text + " は範囲外です" + IndexRange(table));
    return index;
}

// "0-9,12": indices and inclusive ranges of them, in any order; each record counts once.
std::vector<int32_t> ParseRecordRanges(const TTableDef& table, const std::string& text)
{
    // The set drops repeats and sorts: "3,0-2,1" comes back as 0, 1, 2, 3.
    std::set<int32_t> indices;
    size_t from = 0;
    // For "0-9,12" (6 characters) the first item ends at the comma at 3 and the next starts at 4;
    // no comma follows, so comma becomes 6, from becomes 7 and the loop ends. The <= also lets the
    // empty item after a trailing comma be examined instead of passed over.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const size_t dash = item.find('-');
        // Without a dash, substr takes the whole item and both ends are the same: "12" is 12 to
        // 12. With two dashes, as in "1-2-3", the second end is "2-3", which is not digits alone
        // and is refused.
        const std::string first = item.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
        if (!IsDecimalDigits(first) || !IsDecimalDigits(last))
            throw TUsageError("記録の範囲は 0-9,12 の形で指定してください: " + text);
        // Both ends are held to the table's size before the loop below, so a huge range cannot
        // make it run long.
        const int32_t low = ParseIndex(table, first), high = ParseIndex(table, last);
        if (low > high)
            throw TUsageError("記録の範囲 " + item + " は逆向きです");
        for (int32_t i = low; i <= high; ++i)
            indices.insert(i);
        from = comma + 1;
    }
    return {indices.begin(), indices.end()};
}

// Digits alone are an index; any other text is a name, decoded as the list shows it.
int32_t FindRecord(TZubFileDump& dump, const TTableDef& table, const std::string& record)
{
    // A blank record name would pick whichever record happens to have no name.
    if (record.empty())
        throw TUsageError("記録が空です。番号か名前を指定してください");
    if (IsDecimalDigits(record))
        return ParseIndex(table, record);
    // The whole table is searched even after a match, so that a name shared by several records is
    // refused with their numbers and the first is not changed by chance.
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
        throw TUsageError("名前が " + record + " の記録は複数あります（" + list +
                          "）。番号で指定してください");
    }
    return matches.front();
}

int Set(const TSetArgs& args, std::ostream& out, std::ostream& err, const TRunSettings& settings)
{
    const TTableKind& kind = FindTableKind(args.Table);
    const TTableDef& table = *kind.Table;
    RefuseUntrimmedName(args.Save);
    // With a bulk option no word names a record: every word is then an assignment.
    const bool bulk = args.All || !args.Records.empty();
    if (args.All && !args.Records.empty())
        throw TUsageError("--all と --records は一緒に使えません");
    // Must come before words is built: without a bulk option that skips the first word, and
    // begin() + 1 needs one to skip.
    if (!bulk && args.Words.empty())
        throw TUsageError(std::string("引数の数が正しくありません。使い方: ") + SetSynopsis);
    if (args.MaxProficiency && table.SwitchOffsets.empty())
        throw TUsageError("--max-proficiency は generals にだけ使えます");
    const std::vector<std::string> words(args.Words.begin() + (bulk ? 0 : 1), args.Words.end());
    // --max-proficiency is a change in itself, so it may stand without any assignment.
    if (words.empty() && !args.MaxProficiency)
        throw TUsageError("書き換える値がありません（項目=値）");
    const std::vector<TAssignment> assignments = ParseAssignments(kind, words);
    std::vector<int32_t> indices;
    if (args.All)
        for (int32_t i = 0; i < table.Count; ++i)
            indices.push_back(i);
    else if (bulk)
        indices = ParseRecordRanges(table, args.Records);

    // Filled in by the callback, whose bool can only say whether to write: code tells a refused
    // value from a dry run, and lines outlives the records it was made from.
    int code = ExitOk;
    std::vector<std::string> lines;
    const bool written = ChangeSave(
        args.Save, {&table},
        [&](TSaveRecords& records) {
            TZubFileDump& dump = records.Image();
            // Waits until here because a name can be looked up only in the loaded image; bulk
            // indices were settled before the load.
            if (!bulk)
                indices = {FindRecord(dump, table, args.Words.front())};
            // Every value is checked as its box checks it on exit, and nothing is written unless
            // all pass.
            std::vector<int32_t> values;
            // The loop goes on after a refusal, so the player sees every bad value at once. Text
            // that does not convert adds nothing to values, so values[i] belongs to assignments[i]
            // only when refused is still false; the return below must stay ahead of the SetValue
            // loop.
            bool refused = false;
            for (const TAssignment& a : assignments) {
                int32_t value = 0;
                try {
                    value = ReadNumber(a.Text);
                } catch (const EConvertError& e) {
                    Say(err, a.Name + ": " + e.Message());
                    refused = true;
                    continue;
                }
                if (value < a.Field->Min || value > a.Field->Max) {
                    Say(err, a.Name + ": " + RangeMessage(*a.Field));
                    refused = true;
                }
                values.push_back(value);
            }
            if (refused) {
                Say(err, "ファイルは書き換えていません。");
                code = ExitRefused;
                return false;
            }
            // A field is given to SetValue by its position in table.Fields: the pointer to the
            // third definition less data() is 2.
            for (int32_t index : indices) {
                for (size_t i = 0; i < assignments.size(); ++i)
                    records.SetValue({&table, index,
                                      static_cast<int>(assignments[i].Field - table.Fields.data())},
                                     values[i]);
                // The switch bytes take the position just past the last field: in a table of 12
                // fields, 0 to 11 are fields and 12 is the switch.
                if (args.MaxProficiency)
                    records.SetValue({&table, index, static_cast<int>(table.Fields.size())},
                                     TSaveRecords::SwitchMax(table));
            }
            // What is written is the change set: a value set to what the file holds is none.
            lines = ChangeSetLines(records);
            // A dry run differs only here, so it makes the same checks and prints the same lines
            // as a real write.
            return !args.DryRun;
        },
        err, settings, !args.NoBak);
    // The refusal has already been explained on err, so nothing goes to out.
    if (code != ExitOk)
        return code;
    for (const std::string& line : lines)
        out << line << '\n';
    // Refused values have returned above and failures leave ChangeSave as exceptions, so without
    // --dry-run a false here means the change set was empty.
    out << (written       ? "データを書き換えました。\n"
            : args.DryRun ? "--dry-run のため、ファイルは書き換えていません。\n"
                          : std::string(NothingToWriteText) + "\n");
    return ExitOk;
}

// "Scale（規模 0～9）, Defence（防御 0～800）, ..." three to a line.
std::string FieldList(const TTableDef& table)
{
    std::string list;
    for (size_t i = 0; i < table.Fields.size(); ++i) {
        const TFieldDef& f = table.Fields[i];
        // Entry 0 gets the indent alone; entries 3, 6 and so on start a new line, with the comma
        // left at the end of the line before.
        list += i == 0 ? "    " : i % 3 == 0 ? ",\n    " : ", ";
        list += std::string(f.Field) + "（" + f.Label + " " + IntToStr(f.Min) + "～" +
                IntToStr(f.Max) + "）";
    }
    return list + "\n";
}

// The field lists are built from the tables at each call, so the ranges shown are the Min and Max
// that Set checks against.
std::string SetHelp()
{
    return std::string("使い方: ") + SetSynopsis + "\n\n" +
           "記録の項目を書き換えます。記録は番号（0 から）か、表の中でほかと重ならない名前で\n"
           "指定します。数字だけなら番号です。項目は英語の名前（大文字小文字は問いません）か、\n"
           "エディターの画面の名前（金銭、忠誠など）で指定します。値はエディターの入力欄と同じく\n"
           "整数に直し（入力欄と違い、全角の数字とマイナス ５０、－３ も読みます）、同じ範囲で\n"
           "確かめます。無効な値が一つでもあれば、指定したとおりの項目の名前で理由を表示して\n"
           "何も書き込みません。\n"
           "書き込む前に、エディターと同じくセーブデータを拡張子 .BAK の名前でそばに写します。\n"
           "変わる値が一つもなければ、何も書き込みません（バックアップも履歴も作りません）。\n"
           "バックアップを作れなければ何も書き込まず、終了コード 3 で終わります。ほかのプログラムが\n"
           "書き込み中なら、終わるまで最長 10 秒待ちます。\n\n"
           "  --all              表のすべての記録を同じ値に書き換える\n"
           "  --records 0-9,12   番号と範囲で選んだ記録を同じ値に書き換える\n"
           "  --max-proficiency  内政熟練度を「Ｍａｘにする」（generals のみ）\n"
           "  --no-bak           バックアップ（.BAK）を作らずに書き込む\n"
           "  --dry-run          変わる値を表示するだけで書き込みません\n\n"
           "countries の項目（有効値）:\n" +
           FieldList(CountryTable) + "generals の項目（有効値）:\n" + FieldList(GeneralTable) +
           "\n"
           "例:\n"
           "  qfsave set User1.qf countries 5 Money=50000 Iron=77\n"
           "  qfsave set User1.qf generals 能登十兵衛 忠誠=100 --max-proficiency\n"
           "  qfsave set User1.qf countries --all 金銭=50000\n"
           "  qfsave set User1.qf countries 5 金銭=５０\n"
           "  qfsave set User1.qf generals --records 0-9,12 loyalty=100\n";
}

TRunner DefineSet(CLI::App& app)
{
    // Shared with the returned runner, whose copy of the pointer keeps the arguments alive after
    // this function has returned.
    const auto args = std::make_shared<TSetArgs>();
    AddPositional(app, "save", args->Save);
    AddPositional(app, "table", args->Table);
    AddPositionals(app, "words", args->Words);
    AddFlag(app, "--all", args->All);
    AddValue(app, "--records", args->Records);
    AddFlag(app, "--max-proficiency", args->MaxProficiency);
    AddFlag(app, "--no-bak", args->NoBak, "--no-backup");
    AddFlag(app, "--dry-run", args->DryRun);
    return [args](std::ostream& out, std::ostream& err, const TRunSettings& settings) {
        return Set(*args, out, err, settings);
    };
}

} // namespace

const TCommand SetCommand = {
    "set",       "記録の値を書き換えます（書き込む前にバックアップを作ります）",
    SetSynopsis, "qfsave set User1.qf countries 5 Money=50000 Iron=77",
    SetHelp,     DefineSet,
};

} // namespace qfsave
