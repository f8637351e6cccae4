// The two tables of a save file as data. The editors' show and store loops, their range
// checks and the command-line tool all iterate these rows, so every offset, width, label and
// range of a record exists once, here.
#pragma once

#include "rtl/syserror.h"
#include "rtl/sysutils.h"

#include <cstdint>
#include <vector>

class TZubFileDump;

// One field of a record: where it lies, how wide it is, and the edit box that shows it.
struct TFieldDef {
    int32_t Offset;    // from the record's first byte
    int Bits;          // 8 (ReadByte/WriteByte) or 16 (ReadWord/WriteWord, little-endian)
    const char* Field; // "Money", "Loyalty", ...
    const char* Box;   // "Edit3", ...
    const char* Label; // the text beside the box, UTF-8
    int32_t Min;       // valid range on entry
    int32_t Max;
};

struct TTableDef {
    const char* Title;  // the data kind as the main menu names it, for messages
    int32_t Start;      // file offset of record 0
    int32_t Stride;     // bytes from one record to the next
    int32_t Count;      // number of records
    int32_t NameLength; // bytes of the name field at record offset 0
    // Rows in the editor's box order, which is also the order of a store that may stop part-way.
    std::vector<TFieldDef> Fields;
    // Bytes of a record that a switch sets and nothing reads: the general's two proficiency
    // bytes, each set to 255 by the "Ｍａｘにする" switch.
    std::vector<int32_t> SwitchOffsets;

    int32_t RecordBase(int32_t index) const { return Start + Stride * index; }
    // One past the last byte of the file that an editor of this table reads or writes.
    int32_t End() const;
    // The least size of a file the editors accept for this table (see tables.cpp).
    int32_t RequiredSize;
    // A record's kind as the lists and messages name it ("国", "将軍"), UTF-8.
    const char* Word;
    // The group of the switch bytes as the window names it ("内政熟練度"), or nullptr.
    const char* SwitchLabel;
    // The row shown in the named box, or nullptr.
    const TFieldDef* FindBox(const AnsiString& box) const;
    const TFieldDef* FindField(const AnsiString& field) const;
};

// The record's index and name as the grid heads their columns and qfsave dump --headers ja
// names them.
constexpr char IndexLabel[] = "番号";
constexpr char NameLabel[] = "名前";

extern const TTableDef CountryTable;
extern const TTableDef GeneralTable;

// One past the last byte that either table reads or requires: a reader of the tables alone
// needs nothing of a save beyond it.
int32_t TablesEnd();

// The name of record `index`, by the name rule: the NameLength bytes read one at a time with
// ReadChar, every NUL dropped wherever it stands. Raw CP932 bytes; an all-NUL field gives "".
// Sets the image's Offset to the record base.
AnsiString ReadRecordName(TZubFileDump& dump, const TTableDef& table, int32_t index);

// The field's value at the current record base, unsigned (0..255 or 0..65535).
int32_t ReadField(TZubFileDump& dump, const TFieldDef& field);
// Writes the low 8 or 16 bits of value at the current record base.
void WriteField(TZubFileDump& dump, const TFieldDef& field, int32_t value);

// Ok when the loaded image is long enough for the table, else a message naming the file.
TOutcome CheckLength(const TZubFileDump& dump, const TTableDef& table);

// "値が無効です。有効値は（0～9）です。" for a row's range.
AnsiString RangeMessage(const TFieldDef& field);
