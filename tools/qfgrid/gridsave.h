// The save behind the grid: one image of the whole file (TZubFileDump), read and written cell
// by cell through the rows of CountryTable and GeneralTable, beside the values the file held
// when it was loaded or last written. A cell is changed while its value differs from that
// written value, so an edit taken back by undo, or typed back by hand, is no change.
//
// A cell is (table, record, column): columns 0 .. Fields.size()-1 are the table's rows, and
// for a table with switch bytes one more column holds them all, packed little-endian (byte i
// of the switch at bits 8i), so the two proficiency bytes travel through undo as one value.
// Plain C++ on the savefile core: the Qt models sit above it.
#pragma once

#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

struct TCellRef {
    const TTableDef* Table;
    int32_t Record;
    int Column;
};

class TGridSave {
public:
    TGridSave();

    // Loads path whole and refuses a file too short for either table; "" on success, else
    // the message (Load's ErrMsg or CheckLength's text). On failure this save stays as it was.
    AnsiString Load(const AnsiString& path);
    bool Loaded() const { return FLoaded; }
    const AnsiString& FileName() const { return FImage->FileName; }
    TZubFileDump& Image() { return *FImage; }

    static int ColumnCount(const TTableDef& table);
    static bool IsSwitchColumn(const TTableDef& table, int column);
    // The switch value with every switch byte at 255.
    static int32_t SwitchMax(const TTableDef& table);

    int32_t Value(const TCellRef& cell) const;
    int32_t WrittenValue(const TCellRef& cell) const;
    void SetValue(const TCellRef& cell, int32_t value);
    bool IsChanged(const TCellRef& cell) const { return Value(cell) != WrittenValue(cell); }
    // Cells whose value differs from the file as loaded or last written, over both tables.
    int ChangedCount() const;
    // After a successful write: the image is now what the file holds.
    void MarkWritten();

    // The decoded name of a record, UTF-8.
    AnsiString Name(const TTableDef& table, int32_t record) const;

private:
    struct TTableValues {
        const TTableDef* Table;
        std::vector<AnsiString> Names;
        std::vector<int32_t> Written; // Count x ColumnCount, row-major
    };
    const TTableValues& ValuesOf(const TTableDef& table) const;
    static size_t Slot(const TCellRef& cell);
    int32_t ReadCell(TZubFileDump& image, const TCellRef& cell) const;

    std::unique_ptr<TZubFileDump> FImage;
    std::vector<TTableValues> FTables;
    bool FLoaded = false;
};

// Both tables, countries first.
const std::vector<const TTableDef*>& GridTables();
