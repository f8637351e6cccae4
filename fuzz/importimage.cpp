#include "importimage.h"

#include "savefixture.h"

#include <cstdlib>

namespace {

using namespace qfsave;

const std::vector<uint8_t>& Original()
{
    static const std::vector<uint8_t> save = savefixture::MakeSave();
    return save;
}

// Built once: the fixture written into an image byte by byte, as no file is read; its records
// as read before any import; and for each table, the positions an import into it may write.
// Each pair is indexed countries, generals.
struct TFixture {
    TZubFileDump Image{nullptr};
    std::vector<TRecord> Records[2];
    std::vector<bool> Writable[2];

    TFixture()
    {
        for (size_t i = 0; i < Original().size(); ++i)
            Image.WriteByte(Original()[i], static_cast<int32_t>(i));
        for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
            const bool generals = table == &GeneralTable;
            Writable[generals].assign(Original().size(), false);
            for (int32_t r = 0; r < table->Count; ++r) {
                Records[generals].push_back(ReadRecord(Image, *table, r));
                for (const TFieldDef& field : table->Fields)
                    for (int b = 0; b < field.Bits / 8; ++b)
                        Writable[generals]
                                [static_cast<size_t>(table->RecordBase(r) + field.Offset + b)] =
                                    true;
                for (int32_t offset : table->SwitchOffsets)
                    Writable[generals][static_cast<size_t>(table->RecordBase(r) + offset)] = true;
            }
        }
    }
};

TFixture& Fixture()
{
    static TFixture* const fixture = new TFixture;
    return *fixture;
}

TZubFileDump& Image() { return Fixture().Image; }

const std::vector<TRecord>& Records(const TTableDef& table)
{
    return Fixture().Records[&table == &GeneralTable];
}

const std::vector<bool>& Writable(const TTableDef& table)
{
    return Fixture().Writable[&table == &GeneralTable];
}

// A changed field holds a value its box accepts; changed switch bytes are all 255; no name
// changes. Every record is the fixture's again after.
void CheckAndRestoreRecords(const TTableDef& table)
{
    TZubFileDump& image = Image();
    for (int32_t r = 0; r < table.Count; ++r) {
        const TRecord& before = Records(table)[static_cast<size_t>(r)];
        const TRecord now = ReadRecord(image, table, r);
        Require(now.Name == before.Name);
        for (size_t f = 0; f < table.Fields.size(); ++f) {
            const TFieldDef& field = table.Fields[f];
            if (now.Values[f] != before.Values[f]) {
                Require(now.Values[f] >= field.Min && now.Values[f] <= field.Max);
                WriteField(image, field, before.Values[f]);
            }
        }
        if (now.Switch != before.Switch)
            for (size_t k = 0; k < now.Switch.size(); ++k) {
                Require(now.Switch[k] == 255);
                image.WriteByte(before.Switch[k], table.SwitchOffsets[k]);
            }
    }
}

// The image as an accepted import leaves it, to be written: every byte that differs from the
// fixture lies in a field or switch byte of the table.
void CheckWritten(const TTableDef& table)
{
    TZubFileDump& image = Image();
    image.Offset = 0;
    Require(image.GetSize() == static_cast<int32_t>(Original().size()));
    // Four bytes a read, as this runs for every file taken.
    const std::vector<uint8_t>& original = Original();
    for (size_t i = 0; i < original.size(); i += 4) {
        uint32_t was = 0;
        for (size_t b = 0; b < 4 && i + b < original.size(); ++b)
            was |= static_cast<uint32_t>(original[i + b]) << (8 * b);
        if (image.ReadDWord(static_cast<int32_t>(i)) != was)
            for (size_t b = 0; b < 4 && i + b < original.size(); ++b)
                Require(image.ReadByte(static_cast<int32_t>(i + b)) == original[i + b] ||
                        Writable(table)[i + b]);
    }
}

void ImportInto(const TTableKind& kind, const std::vector<TSourceRow>& rows, bool ignoreNames)
{
    const TRowsImported first = ImportRows(Image(), kind, rows, ignoreNames);
    Require(!first.NamesDiffer || !first.Reasons.empty());
    if (first.Reasons.empty() && !first.Lines.empty()) {
        CheckWritten(*kind.Table);
        const TRowsImported again = ImportRows(Image(), kind, rows, ignoreNames);
        Require(again.Reasons.empty() && again.Lines.empty());
    }
    CheckAndRestoreRecords(*kind.Table);
}

} // namespace

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

void ImportIntoImage(const std::string& bytes, TRowReader read)
{
    std::vector<TSourceRow> rows;
    try {
        rows = read(DecodeImportText(bytes).Utf8);
    } catch (const TEncodingError&) {
        return;
    } catch (const TRefused& refused) {
        Require(!refused.Reasons.empty());
        return;
    }
    for (const TTableKind& kind : TableKinds())
        for (const bool ignoreNames : {false, true})
            ImportInto(kind, rows, ignoreNames);
}
