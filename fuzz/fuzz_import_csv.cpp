// qfsave import's CSV reader on any file, imported into the fixture save in memory (see
// importimage.h). Whatever rows the reader takes, it takes them back from the text that
// CsvField, the cell writer of dump, makes of them; and every cell comes back from its guard.
#include "csv.h"
#include "importimage.h"
#include "savefile/textrules.h"

namespace {

using TCells = std::vector<std::vector<std::string>>;

// Throws TCsvError.
TCells Cells(const std::string& text)
{
    TCells cells;
    qfsave::ParseCsv(text, qfsave::MaxImportCells,
                     [&](qfsave::TCsvRow&& row) { cells.push_back(std::move(row.Cells)); });
    return cells;
}

std::string Written(const TCells& cells)
{
    std::string text;
    for (const std::vector<std::string>& row : cells) {
        for (size_t c = 0; c < row.size(); ++c)
            text += (c ? "," : "") + qfsave::CsvField(row[c]);
        text += "\r\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ImportIntoImage(bytes, qfsave::RowsFromCsv);
    TCells cells;
    try {
        cells = Cells(bytes);
    } catch (const qfsave::TCsvError&) {
        return 0;
    }
    Require(Cells(Written(cells)) == cells);
    for (const std::vector<std::string>& row : cells)
        for (const std::string& cell : row)
            Require(UnguardCsvText(GuardCsvText(cell)) == cell);
    return 0;
}
