// What the commands share: the two tables under the names the command line uses, fields found
// by the names a person writes, a save loaded and checked as the editors check it, the one road
// by which a command writes a save, one record read through its table, and the one-line form of
// a changed value that diff, set and import print.
#pragma once

#include "qfsave.h"
#include "savefile/records.h"
#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qfsave {

// A command line that cannot be carried out as written (exit code 2).
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A save that cannot be read, is too short for its table, or cannot be written (exit code 3).
// The message is the editors' own text.
struct TFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TTableKind {
    const char* Key;  // "countries", as typed after --table and set
    const char* Word; // "国": a record's kind at the head of its lines
    const TTableDef* Table;
    const char* SwitchField; // the name of the table's switch bytes, or nullptr
    const char* SwitchLabel; // their group as the window names it
};

// Countries first, as on the main menu.
const std::vector<TTableKind>& TableKinds();
// Throws TUsageError for a key that names no table.
const TTableKind& FindTableKind(const std::string& key);
// The tables of every kind, for a check against all of them.
std::vector<const TTableDef*> AllTables();

// "0", "041": digits alone, the form of a record index.
bool IsDecimalDigits(const std::string& text);

// Only A-Z lowered: names of fields and columns compare in any case, other text as it is.
std::string AsciiLower(std::string text);

// A field named as a person writes it: the English name in any case ("money", "MONEY") or the
// label beside its box ("金銭"). nullptr for any other name.
const TFieldDef* FindFieldByName(const TTableDef& table, const std::string& name);
// True when name names the table's switch bytes ("Proficiency" in any case, or "内政熟練度").
bool IsSwitchName(const TTableKind& kind, const std::string& name);
// The CSV column of switch byte k: "Proficiency1", "Proficiency2"; by the label, "内政熟練度1".
std::string SwitchColumn(const TTableKind& kind, size_t k, bool label = false);
// The columns of a record's index and name: "index" and "name" in any case, or "番号" and "名前".
bool IsIndexName(const std::string& name);
bool IsNameName(const std::string& name);

// "項目 money が二度指定されています（金銭 と同じ項目です）": one field named twice, by the
// names the player wrote (the parenthesis only when they differ).
std::string TwiceMessage(const std::string& first, const std::string& second);

// "国データに項目 Mony はありません（近い項目: Money（金銭））", for a name nothing matches.
std::string UnknownFieldMessage(const TTableKind& kind, const std::string& name);

// The byte order mark that dump --bom writes and import skips.
constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// Writes "qfsave: " and text as one line of err, the form of every message on stderr.
void Say(std::ostream& err, const std::string& text);

// The reason the failing call gave, in brackets after a message ("（そのようなファイルや
// フォルダーはありません）"), or "" when no system call failed.
std::string Reason(const TSysError& error);

// Loads path whole into dump, then refuses a file too short for any of the tables. Throws
// TFileError with Load's ErrMsg or CheckLength's message.
void LoadSave(TZubFileDump& dump, const std::string& path,
              const std::vector<const TTableDef*>& tables);
// As LoadSave for a command that only reads the tables: the file is read up to their end, so
// its cost does not grow with what lies past them, and the image cannot be saved.
void LoadTables(TZubFileDump& dump, const std::string& path,
                const std::vector<const TTableDef*>& tables);

struct TRecord {
    int32_t Index = 0;
    AnsiString Name;             // raw CP932, by the name rule
    std::vector<int32_t> Values; // in the order of the table's rows
    std::vector<uint8_t> Switch; // the bytes at the table's SwitchOffsets
};

// Leaves the image's Offset at the record's base.
TRecord ReadRecord(TZubFileDump& dump, const TTableDef& table, int32_t index);

// "国 5 日本": kind, index and the name decoded as the editors show it.
std::string RecordLabel(const TTableKind& kind, const TRecord& record);
// "国 5 日本 Money: 1200 -> 50000"
std::string ChangeLine(const std::string& label, const std::string& field,
                       const std::string& before, const std::string& after);
// One change line for each field, in the table's order, then one for the switch bytes
// ("Proficiency: 0 0 -> 255 255"), where the two records differ. Names are not compared.
std::vector<std::string> ValueChanges(const TTableKind& kind, const TRecord& before,
                                      const TRecord& after);
// "2026-12-20 18:52:40": a time in UTC nanoseconds since 1970, in the machine's time zone.
std::string LocalTime(int64_t nanoseconds);

// The one way a command changes a save, on the road (savefile/README.md, The road): locked,
// loaded and checked for tables, change sets fields of the records (or edits the image), then
// the change set is written with a backup first (unless backUp is false); a game write since
// the load that meets a value of ours writes nothing. change returns false to write nothing (a
// refused value, a dry run). Returns whether it wrote: not when the change set is empty
// (NothingToWriteText), when no version, backup or write is made either. Throws TFileError when the
// save cannot be loaded or written, another writer kept it, or its backup failed.
bool ChangeSave(const std::string& path, const std::vector<const TTableDef*>& tables,
                const std::function<bool(TSaveRecords&)>& change, std::ostream& err,
                const TRunSettings& settings, bool backUp = true);

// The change set of records as change lines ("国 5 日本 Money: 1200 -> 50000"), in the order of
// the tables, records and fields; the switch as its bytes ("Proficiency: 0 0 -> 255 255").
std::vector<std::string> ChangeSetLines(const TSaveRecords& records);

// Set and restore name the same file to Load and to the backup component, which trims names;
// a name with blanks or control bytes at either end would back up or restore another file.
void RefuseUntrimmedName(const std::string& path);

} // namespace qfsave
