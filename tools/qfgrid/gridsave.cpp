#include "gridsave.h"

#include "rtl/codec.h"

const std::vector<const TTableDef*>& GridTables()
{
    static const std::vector<const TTableDef*> tables = {&CountryTable, &GeneralTable};
    return tables;
}

TGridSave::TGridSave() : FImage(std::make_unique<TZubFileDump>(nullptr)) {}

AnsiString TGridSave::Load(const AnsiString& path)
{
    // A fresh image, so that a file that fails leaves the loaded one and its name in place.
    auto image = std::make_unique<TZubFileDump>(nullptr);
    image->FileName = path;
    if (!image->Load())
        return image->ErrMsg;
    // Both tables are shown at once, so the file must hold both whole: a shorter one would be
    // grown with zeros by the first write past its end.
    for (const TTableDef* table : GridTables()) {
        const AnsiString message = CheckLength(*image, *table);
        if (!message.empty())
            return message;
    }
    std::vector<TTableValues> tables;
    for (const TTableDef* table : GridTables()) {
        TTableValues values{table, {}, {}};
        const int columns = ColumnCount(*table);
        for (int32_t r = 0; r < table->Count; ++r) {
            values.Names.push_back(DecodeCP932(ReadRecordName(*image, *table, r)));
            for (int c = 0; c < columns; ++c)
                values.Written.push_back(ReadCell(*image, {table, r, c}));
        }
        tables.push_back(std::move(values));
    }
    FImage = std::move(image);
    FTables = std::move(tables);
    FLoaded = true;
    return "";
}

int TGridSave::ColumnCount(const TTableDef& table)
{
    return static_cast<int>(table.Fields.size()) + (table.SwitchOffsets.empty() ? 0 : 1);
}

bool TGridSave::IsSwitchColumn(const TTableDef& table, int column)
{
    return !table.SwitchOffsets.empty() && column == static_cast<int>(table.Fields.size());
}

int32_t TGridSave::SwitchMax(const TTableDef& table)
{
    int32_t value = 0;
    for (size_t i = 0; i < table.SwitchOffsets.size(); ++i)
        value |= 255 << (8 * i);
    return value;
}

int32_t TGridSave::ReadCell(TZubFileDump& image, const TCellRef& cell) const
{
    image.Offset = cell.Table->RecordBase(cell.Record);
    if (!IsSwitchColumn(*cell.Table, cell.Column))
        return ReadField(image, cell.Table->Fields.at(static_cast<size_t>(cell.Column)));
    int32_t value = 0;
    for (size_t i = 0; i < cell.Table->SwitchOffsets.size(); ++i)
        value |= image.ReadByte(cell.Table->SwitchOffsets[i]) << (8 * i);
    return value;
}

int32_t TGridSave::Value(const TCellRef& cell) const { return ReadCell(*FImage, cell); }

void TGridSave::SetValue(const TCellRef& cell, int32_t value)
{
    FImage->Offset = cell.Table->RecordBase(cell.Record);
    if (!IsSwitchColumn(*cell.Table, cell.Column)) {
        WriteField(*FImage, cell.Table->Fields.at(static_cast<size_t>(cell.Column)), value);
        return;
    }
    for (size_t i = 0; i < cell.Table->SwitchOffsets.size(); ++i)
        FImage->WriteByte(static_cast<uint8_t>(value >> (8 * i)), cell.Table->SwitchOffsets[i]);
}

const TGridSave::TTableValues& TGridSave::ValuesOf(const TTableDef& table) const
{
    for (const TTableValues& values : FTables)
        if (values.Table == &table)
            return values;
    throw std::logic_error(std::string("no values of ") + table.Title);
}

size_t TGridSave::Slot(const TCellRef& cell)
{
    return static_cast<size_t>(cell.Record) * static_cast<size_t>(ColumnCount(*cell.Table)) +
           static_cast<size_t>(cell.Column);
}

int32_t TGridSave::WrittenValue(const TCellRef& cell) const { return ValuesOf(*cell.Table).Written.at(Slot(cell)); }

int TGridSave::ChangedCount() const
{
    int count = 0;
    for (const TTableValues& values : FTables) {
        const int columns = ColumnCount(*values.Table);
        for (int32_t r = 0; r < values.Table->Count; ++r)
            for (int c = 0; c < columns; ++c)
                count += IsChanged({values.Table, r, c});
    }
    return count;
}

void TGridSave::MarkWritten()
{
    for (TTableValues& values : FTables) {
        const int columns = ColumnCount(*values.Table);
        for (int32_t r = 0; r < values.Table->Count; ++r)
            for (int c = 0; c < columns; ++c)
                values.Written[Slot({values.Table, r, c})] = Value({values.Table, r, c});
    }
}

AnsiString TGridSave::Name(const TTableDef& table, int32_t record) const
{
    return ValuesOf(table).Names.at(static_cast<size_t>(record));
}
