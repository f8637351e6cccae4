// The records of a save image as fields, and what the player changed in them. Every front-end
// (the editors' boxes, the grid's cells, qfsave's set and import) reads and writes a field
// here by (table, record, column), without the image's shared record base, and never works
// out what it changed: the change set is the difference between the image and a copy of the
// tables' bytes taken when the image was loaded (or last written). A value set back to what
// was loaded is no change; a field nobody set is none either.
//
// Columns 0 .. Fields.size()-1 are the table's rows; a table with switch bytes has one more
// column that holds them all, packed little-endian (byte i at bits 8i), so the general's two
// proficiency bytes are one field with one value.
//
// The road's merge (savefile/README.md, The road) plans and applies the change set against
// the file as it is on disk now (Plan, Rebase).
#pragma once

#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <cstdint>
#include <vector>

struct TFieldRef {
    const TTableDef* Table;
    int32_t Record;
    int Column;

    bool operator==(const TFieldRef& o) const
    {
        return Table == o.Table && Record == o.Record && Column == o.Column;
    }
};

// One field whose value the player changed: as loaded, as wanted, and as it is in the file
// on disk now (Loaded until a merge looks at the disk).
struct TFieldChange {
    TFieldRef Field;
    int32_t Loaded;
    int32_t Wanted;
    int32_t OnDisk;

    // Another program changed it too, to a value other than ours.
    bool Conflict() const { return OnDisk != Loaded && OnDisk != Wanted; }
};

// How a change set meets a file another program changed.
enum class TMergeChoice {
    Decline, // write nothing
    Ours,    // every change written, conflicts with our value
    Theirs,  // every change written but the conflicts, which keep the file's value
};

// One field whose value differs between two images of a save: an earlier state and the file now.
struct TValueDifference {
    TFieldRef Field;
    int32_t Then;
    int32_t Now;
};

class TSaveRecords {
public:
    // The records of image in tables; the load copy is taken from the image as it is now.
    TSaveRecords(TZubFileDump& image, std::vector<const TTableDef*> tables);

    static int ColumnCount(const TTableDef& table);
    // The field's value in any image of the save (long enough for its table).
    static int32_t ValueIn(const TZubFileDump& image, const TFieldRef& field)
    {
        return Read(image, field);
    }
    static bool IsSwitchColumn(const TTableDef& table, int column);
    // The switch value with every switch byte at 255: "Ｍａｘにする".
    static int32_t SwitchMax(const TTableDef& table);

    const std::vector<const TTableDef*>& Tables() const { return FTables; }
    TZubFileDump& Image() const { return FImage; }

    int32_t Value(const TFieldRef& field) const;
    int32_t LoadedValue(const TFieldRef& field) const;
    // Stores the low 8 or 16 bits (a switch: each byte) of value into the image.
    void SetValue(const TFieldRef& field, int32_t value);
    bool IsChanged(const TFieldRef& field) const { return Value(field) != LoadedValue(field); }

    // Every field whose value differs from the load copy, table by table, record by record,
    // column by column; OnDisk is Loaded.
    std::vector<TFieldChange> Changes() const;
    // Where the change set lies in the file: the bytes of every changed field, as the image
    // holds them, adjacent ones in one run, in file order. What a write puts over the file.
    std::vector<TFilePatch> ChangedBytes() const;
    // The image is now the file as loaded or written: the copy is taken again.
    void TakeCopy();

    // The change set against disk, another image of the same save (the file as it is now):
    // each change with its value there. Only changes; a field the player left alone is not in it.
    std::vector<TFieldChange> Plan(const TZubFileDump& disk) const;
    // Makes the image disk with the plan applied as choice says (not Decline), and the load
    // copy disk as it was read: the change set is then exactly what will be written. disk is
    // left holding the image's former bytes.
    void Rebase(TZubFileDump& disk, const std::vector<TFieldChange>& plan, TMergeChoice choice);

    // The record's name by the name rule (tables.h), raw CP932, read without the record base.
    AnsiString Name(const TTableDef& table, int32_t record) const;
    // The field's name as a person reads it: its label, or the switch's group.
    static AnsiString FieldLabel(const TFieldRef& field);
    // "将軍 5 青木太郎 の忠誠": the table's word, the index as the lists show it, the decoded
    // name (UTF-8) as it is in the image, the field's label.
    AnsiString Describe(const TFieldRef& field) const;
    // A value as a person reads it: a switch as its bytes ("255 255").
    static AnsiString ValueText(const TFieldRef& field, int32_t value);

private:
    struct TCopy {
        const TTableDef* Table;
        int32_t Start;
        std::vector<uint8_t> Bytes; // the image's bytes from Start to Table->End(), or fewer
    };
    static int32_t Read(const TZubFileDump& image, const TFieldRef& field);
    static void Write(TZubFileDump& image, const TFieldRef& field, int32_t value);
    const TCopy& CopyOf(const TTableDef& table) const;

    TZubFileDump& FImage;
    std::vector<const TTableDef*> FTables;
    std::vector<TCopy> FCopies;
};

// Every field of tables whose value differs between then and now (both long enough for the
// tables), table by table, record by record, column by column: what a restore of then over now
// changes, names and other bytes left aside.
std::vector<TValueDifference> ValueDifferences(const TZubFileDump& then, const TZubFileDump& now,
                                               const std::vector<const TTableDef*>& tables);
