#include "gridsave.h"

#include "rtl/codec.h"

#include <algorithm>

const std::vector<const TTableDef*>& GridTables()
{
    static const std::vector<const TTableDef*> tables = {&CountryTable, &GeneralTable};
    return tables;
}

TGridSave::TGridSave()
    : FImage(std::make_unique<TZubFileDump>(nullptr)),
      FRecords(std::make_unique<TSaveRecords>(*FImage, GridTables()))
{
}

TOutcome TGridSave::Load(const AnsiString& path)
{
    // A fresh image, so that a file that fails leaves the loaded one and its name in place.
    auto image = std::make_unique<TZubFileDump>(nullptr);
    image->FileName = path;
    if (!image->Load())
        return TOutcome::Failure(image->ErrMsg, image->Error);
    // Both tables are shown at once, so the file must hold both whole: a shorter one would be
    // grown with zeros by the first write past its end.
    for (const TTableDef* table : GridTables()) {
        const TOutcome whole = CheckLength(*image, *table);
        if (!whole.Ok)
            return whole;
    }
    FRecords = std::make_unique<TSaveRecords>(*image, GridTables());
    FImage = std::move(image);
    ReadNames();
    FLoaded = true;
    return TOutcome::Success();
}

void TGridSave::ImageReplaced() { ReadNames(); }

void TGridSave::ReadNames()
{
    FNames.clear();
    for (const TTableDef* table : GridTables()) {
        std::vector<AnsiString> names;
        for (int32_t r = 0; r < table->Count; ++r)
            names.push_back(DecodeCP932(FRecords->Name(*table, r)));
        FNames.push_back(std::move(names));
    }
}

AnsiString TGridSave::Name(const TTableDef& table, int32_t record) const
{
    const auto& tables = GridTables();
    const size_t t =
        static_cast<size_t>(std::find(tables.begin(), tables.end(), &table) - tables.begin());
    return FNames.at(t).at(static_cast<size_t>(record));
}
