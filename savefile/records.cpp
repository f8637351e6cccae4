/*
 * Turns (table, record, column) references into byte positions in a save image, and reads, writes
 * and compares the little-endian values there. Reading, writing and collecting changed bytes share
 * one position lookup, so they agree on where a field lies. Edits go straight into the image,
 * while a copy of the tables' bytes stays as the baseline; changes are found by comparing the two,
 * not by recording edits. A merge calls Plan first and then Rebase, which swaps in the disk's
 * bytes, renews the baseline and reapplies the wanted values.
 */
#include "savefile/records.h"

#include "rtl/codec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

// The file positions of a field's bytes, least significant first: a row's one or two bytes,
// or each switch byte. A value is these bytes little-endian, whichever kind of field it is, so
// never more than four. Kept on the stack: every change set looks at every field.
struct TBytePositions {
    int32_t At[4];
    size_t Count = 0;
    const int32_t* begin() const { return At; }
    const int32_t* end() const { return At + Count; }
    void Add(int32_t at)
    {
        // Checked before the store, so a fifth byte throws instead of writing past At.
        if (Count == std::size(At))
            throw std::logic_error("a field of more than four bytes");
        At[Count++] = at;
    }
};

TBytePositions BytePositions(const TFieldRef& field)
{
    const TTableDef& table = *field.Table;
    const int32_t base = table.RecordBase(field.Record);
    TBytePositions positions;
    // The switch column is tested first because its index is one past the last row, where
    // Fields.at would throw.
    if (TSaveRecords::IsSwitchColumn(table, field.Column)) {
        for (int32_t offset : table.SwitchOffsets)
            positions.Add(base + offset);
        return positions;
    }
    const TFieldDef& row = table.Fields.at(static_cast<size_t>(field.Column));
    // A row of 16 bits gives two positions, Offset and Offset + 1 from the record's base.
    for (int i = 0; i < row.Bits / 8; ++i)
        positions.Add(base + row.Offset + i);
    return positions;
}

// The stretch of a record from its first value byte to one past its last, offsets from the
// record's start: the name before it is no value.
struct TValueSpan {
    int32_t First;
    int32_t End;
};

TValueSpan ValueSpanOf(const TTableDef& table)
{
    // Inverted start values let the first take set both ends. Rows at offset 12 (16 bits) and 20
    // (8 bits) give First 12 and End 21.
    TValueSpan span{INT32_MAX, 0};
    const auto take = [&span](int32_t first, int32_t end) {
        span.First = std::min(span.First, first);
        span.End = std::max(span.End, end);
    };
    for (const TFieldDef& f : table.Fields)
        take(f.Offset, f.Offset + f.Bits / 8);
    for (int32_t offset : table.SwitchOffsets)
        take(offset, offset + 1);
    return span;
}

} // namespace

// Keeps a reference to the image and the table pointers, so both must outlive this object.
TSaveRecords::TSaveRecords(TZubFileDump& image, std::vector<const TTableDef*> tables)
    : FImage(image), FTables(std::move(tables))
{
    TakeCopy();
}

int TSaveRecords::ColumnCount(const TTableDef& table)
{
    return static_cast<int>(table.Fields.size()) + (table.SwitchOffsets.empty() ? 0 : 1);
}

bool TSaveRecords::IsSwitchColumn(const TTableDef& table, int column)
{
    // Without the empty test, a table with no switch bytes would accept the index after its last
    // row as a column.
    return !table.SwitchOffsets.empty() && column == static_cast<int>(table.Fields.size());
}

// Two switch bytes give 255 + 65280 = 65535.
int32_t TSaveRecords::SwitchMax(const TTableDef& table)
{
    int32_t value = 0;
    for (size_t i = 0; i < table.SwitchOffsets.size(); ++i)
        value |= 255 << (8 * i);
    return value;
}

// Bytes 0x34, 0x12 in file order give 0x1234: each later byte lands eight bits higher.
int32_t TSaveRecords::Read(const TZubFileDump& image, const TFieldRef& field)
{
    int32_t value = 0;
    int shift = 0;
    for (int32_t at : BytePositions(field)) {
        value |= static_cast<int32_t>(image.ReadAt(at, 1)) << shift;
        shift += 8;
    }
    return value;
}

void TSaveRecords::Write(TZubFileDump& image, const TFieldRef& field, int32_t value)
{
    int shift = 0;
    for (int32_t at : BytePositions(field)) {
        // The cast keeps the low eight bits and nothing is clamped: 300 put into a one-byte field
        // is stored as 44.
        image.WriteAt(static_cast<uint8_t>(value >> shift), at, 1);
        shift += 8;
    }
}

int32_t TSaveRecords::Value(const TFieldRef& field) const { return Read(FImage, field); }

// The same assembly as Read, but from the baseline copy, whose index 0 is file position
// copy.Start.
int32_t TSaveRecords::LoadedValue(const TFieldRef& field) const
{
    const TCopy& copy = CopyOf(*field.Table);
    int32_t value = 0;
    int shift = 0;
    for (int32_t at : BytePositions(field)) {
        const int64_t i = static_cast<int64_t>(at) - copy.Start;
        // The copy can be shorter than the table; a byte outside it counts as zero.
        if (i >= 0 && i < static_cast<int64_t>(copy.Bytes.size()))
            value |= static_cast<int32_t>(copy.Bytes[static_cast<size_t>(i)]) << shift;
        shift += 8;
    }
    return value;
}

// The baseline is left alone, which is what makes the edit show up in Changes.
void TSaveRecords::SetValue(const TFieldRef& field, int32_t value) { Write(FImage, field, value); }

std::vector<TFieldChange> TSaveRecords::Changes() const
{
    std::vector<TFieldChange> changes;
    for (const TTableDef* table : FTables) {
        const int columns = ColumnCount(*table);
        for (int32_t r = 0; r < table->Count; ++r)
            for (int c = 0; c < columns; ++c) {
                const TFieldRef field{table, r, c};
                const int32_t loaded = LoadedValue(field);
                const int32_t wanted = Value(field);
                if (loaded != wanted)
                    changes.push_back({field, loaded, wanted, loaded});
            }
    }
    return changes;
}

// A changed field contributes all its bytes, even if only one of them differs from the baseline.
std::vector<TFilePatch> TSaveRecords::ChangedBytes() const
{
    std::vector<int32_t> positions;
    for (const TFieldChange& change : Changes())
        for (int32_t at : BytePositions(change.Field))
            positions.push_back(at);
    std::sort(positions.begin(), positions.end());
    // Fields may overlap, and a repeated position would break a run and put the byte out twice.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<TFilePatch> runs;
    for (int32_t at : positions) {
        // A run grows only while the next position is the one right after its end: 10, 11, 14
        // become a run of two bytes at 10 and one of a single byte at 14.
        if (runs.empty() || runs.back().At + static_cast<int64_t>(runs.back().Bytes.size()) != at)
            runs.push_back({at, {}});
        runs.back().Bytes.push_back(static_cast<uint8_t>(FImage.ReadAt(at, 1)));
    }
    return runs;
}

void TSaveRecords::TakeCopy()
{
    // Only the tables' stretch of the file: a large save costs no second copy of itself.
    std::vector<TCopy> copies;
    for (const TTableDef* table : FTables) {
        copies.push_back({table, table->Start, FImage.BytesAt(table->Start, table->End())});
    }
    // Replaced only once every table is copied, so an exception on the way leaves the old baseline
    // whole.
    FCopies = std::move(copies);
}

const TSaveRecords::TCopy& TSaveRecords::CopyOf(const TTableDef& table) const
{
    // Matched by address: an equal definition stored elsewhere is not found and throws.
    for (const TCopy& copy : FCopies)
        if (copy.Table == &table)
            return copy;
    throw std::logic_error(std::string("no records of ") + table.Title);
}

std::vector<TFieldChange> TSaveRecords::Plan(const TZubFileDump& disk) const
{
    std::vector<TFieldChange> plan = Changes();
    // Changes filled OnDisk with the loaded value, so Conflict means something only after this.
    // Loaded 50, wanted 80: 60 on disk is a conflict, 50 or 80 is not.
    for (TFieldChange& change : plan)
        change.OnDisk = Read(disk, change.Field);
    return plan;
}

void TSaveRecords::Rebase(TZubFileDump& disk, const std::vector<TFieldChange>& plan,
                          TMergeChoice choice)
{
    // Thrown before anything is touched, so image, disk and baseline stay as they were.
    if (choice == TMergeChoice::Decline)
        throw std::logic_error("a declined merge rebases nothing");
    // The plan must already exist here, since the swap takes the player's edits out of the image.
    // The copy has to follow the swap and precede the SetValue calls: taken later, it would
    // contain the wanted values and the change set would come out empty.
    FImage.Swap(disk);
    TakeCopy();
    for (const TFieldChange& change : plan)
        if (!change.Conflict() || choice == TMergeChoice::Ours)
            SetValue(change.Field, change.Wanted);
}

AnsiString TSaveRecords::FieldLabel(const TFieldRef& field)
{
    if (IsSwitchColumn(*field.Table, field.Column))
        return field.Table->SwitchLabel;
    return field.Table->Fields.at(static_cast<size_t>(field.Column)).Label;
}

AnsiString TSaveRecords::Name(const TTableDef& table, int32_t record) const
{
    AnsiString name;
    // Zero bytes are skipped, not taken as the end: 0x41, 0x00, 0x42 gives "AB".
    for (int32_t i = 0; i < table.NameLength; ++i)
        if (const char c = static_cast<char>(FImage.ReadAt(table.RecordBase(record) + i, 1)))
            name += c;
    return name;
}

AnsiString TSaveRecords::Describe(const TFieldRef& field) const
{
    return AnsiString(field.Table->Word) + " " + IntToStr(field.Record) + " " +
           DecodeCP932(Name(*field.Table, field.Record)) + " の" + FieldLabel(field);
}

AnsiString TSaveRecords::ValueText(const TFieldRef& field, int32_t value)
{
    if (!IsSwitchColumn(*field.Table, field.Column))
        return IntToStr(value);
    AnsiString text;
    // Lowest byte first, matching SwitchOffsets: 511 reads "255 1".
    for (size_t i = 0; i < field.Table->SwitchOffsets.size(); ++i)
        text += (i ? " " : "") + IntToStr((value >> (8 * i)) & 255);
    return text;
}

std::vector<TValueDifference> ValueDifferences(const TZubFileDump& then, const TZubFileDump& now,
                                               const std::vector<const TTableDef*>& tables)
{
    std::vector<TValueDifference> differences;
    for (const TTableDef* table : tables) {
        const TValueSpan span = ValueSpanOf(*table);
        const int32_t length = span.End - span.First;
        for (int32_t r = 0; r < table->Count; ++r) {
            // Most records of two states are alike: their bytes tell so before any field is read.
            const int32_t at = table->RecordBase(r) + span.First;
            const uint8_t* a = then.DataAt(at, length);
            const uint8_t* b = now.DataAt(at, length);
            // A null pointer from either image only rules out the shortcut; the record is then
            // compared field by field.
            if (a && b && std::memcmp(a, b, static_cast<size_t>(length)) == 0)
                continue;
            // Unequal spans prove no change by themselves, as bytes between the fields may be what
            // differs.
            for (int c = 0; c < TSaveRecords::ColumnCount(*table); ++c) {
                const TFieldRef field{table, r, c};
                const int32_t before = TSaveRecords::ValueIn(then, field);
                const int32_t after = TSaveRecords::ValueIn(now, field);
                if (before != after)
                    differences.push_back({field, before, after});
            }
        }
    }
    return differences;
}
