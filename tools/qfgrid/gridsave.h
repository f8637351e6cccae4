// The save behind the grid: one image of the whole file and its records over both tables, a
// cell one field of them (load, edit, write: savefile/README.md, "The road"). Plain C++ on the
// savefile core: the Qt models sit above it.
#pragma once

#include "savefile/records.h"
#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <cstdint>
#include <memory>
#include <vector>

using TCellRef = TFieldRef;

class TGridSave {
public:
    TGridSave();

    // Loads path whole and refuses a file too short for either table; on failure the message
    // is Load's ErrMsg or CheckLength's text, and this save stays as it was.
    TOutcome Load(const AnsiString& path);
    bool Loaded() const { return FLoaded; }
    const AnsiString& FileName() const { return FImage->FileName; }
    TZubFileDump& Image() { return *FImage; }
    TSaveRecords& Records() { return *FRecords; }

    int32_t Value(const TCellRef& cell) const { return FRecords->Value(cell); }
    int32_t WrittenValue(const TCellRef& cell) const { return FRecords->LoadedValue(cell); }
    void SetValue(const TCellRef& cell, int32_t value) { FRecords->SetValue(cell, value); }
    bool IsChanged(const TCellRef& cell) const { return FRecords->IsChanged(cell); }
    // Cells whose value differs from the file as loaded or last written, over both tables.
    int ChangedCount() const { return static_cast<int>(FRecords->Changes().size()); }
    // After a write, or a merge with the file on disk: the names are read again from the image.
    void ImageReplaced();

    // The decoded name of a record, UTF-8.
    AnsiString Name(const TTableDef& table, int32_t record) const;

private:
    void ReadNames();

    std::unique_ptr<TZubFileDump> FImage;
    std::unique_ptr<TSaveRecords> FRecords;
    std::vector<std::vector<AnsiString>> FNames; // per table of GridTables()
    bool FLoaded = false;
};

// Both tables, countries first.
const std::vector<const TTableDef*>& GridTables();
