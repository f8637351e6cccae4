/*
 * Checks CountryTable and GeneralTable against fixed numbers for the save layout, then uses them
 * to read and write a fixture save. The earlier tests need only the table definitions: geometry,
 * field layout, box order and entry ranges. The later ones load a file into a TZubFileDump, whose
 * Offset selects the record while a field's own offset counts from there. Offset is therefore
 * shared state: it has to be set before ReadField or WriteField, and ImageOf and ReadRecordName
 * both move it.
 */
#include "savefile/tables.h"

#include "rtl/codec.h"
#include "savefile/zubfileio.h"
#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::vector<std::string> Boxes(const TTableDef& table)
{
    std::vector<std::string> boxes;
    for (const TFieldDef& f : table.Fields)
        boxes.push_back(f.Box);
    return boxes;
}

std::vector<std::string> EditRange(int from, int to)
{
    std::vector<std::string> boxes;
    for (int i = from; i <= to; ++i)
        boxes.push_back("Edit" + std::to_string(i));
    return boxes;
}

// Returns void because a failing ASSERT_TRUE leaves the function with a plain return. The dump
// reads from a file inside dir, so the caller owns the folder and declares it before the dump.
void LoadFixture(TZubFileDump& dump, const testfiles::TTempDir& dir)
{
    dump.FileName = dir / "User1.qf";
    ASSERT_TRUE(savefixture::WriteFixtureSave(dump.FileName));
    ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
}

// Takes the dump by non-const reference because it moves Offset to 0, which makes ReadByte(i)
// count from the start of the file. Offset stays at 0 afterwards, so a caller that goes on to a
// record must set it again.
std::vector<uint8_t> ImageOf(TZubFileDump& dump)
{
    dump.Offset = 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(dump.GetSize()));
    for (int32_t i = 0; i < dump.GetSize(); ++i)
        bytes[static_cast<size_t>(i)] = dump.ReadByte(i);
    return bytes;
}

} // namespace

// The bases fix the strides: (505633 - 124415) / 41 = 9298 for countries and (15373 - 4318) / 201
// = 55 for generals. End() is one past the last byte used in the last record, not the end of that
// record's stride: 505633 + 109 + 1 = 505743.
TEST(Tables, GeometryMatchesTheSaveFile)
{
    EXPECT_EQ(CountryTable.RecordBase(0), 124415);
    EXPECT_EQ(CountryTable.RecordBase(41), 505633);
    EXPECT_EQ(CountryTable.End(), 505743) << "the last byte an editor touches is 505742";
    EXPECT_EQ(GeneralTable.RecordBase(0), 4318);
    EXPECT_EQ(GeneralTable.RecordBase(201), 15373);
    EXPECT_EQ(GeneralTable.End(), 15422) << "byte 48 of record 201 is byte 15421";
    // RecordBase(Count) is the start of the record after the last, 4318 + 202 * 55 = 15428, so the
    // general records finish before the country records begin.
    EXPECT_LE(GeneralTable.RecordBase(GeneralTable.Count), CountryTable.Start);

    // The editors' list walks: go on while the next start is at most the last start named.
    const struct {
        const TTableDef& table;
        int32_t lastStart;
    } walks[] = {{CountryTable, 505633}, {GeneralTable, 15422}};
    // The limit is inclusive and need not be a record start. For generals, record 201 at 15373 is
    // within 15422 and the next start, 15428, is not, which gives 202 records; for countries
    // 505633 is itself the last start and is counted, giving 42.
    for (const auto& w : walks) {
        int32_t records = 0;
        for (int32_t start = w.table.Start; start <= w.lastStart; start += w.table.Stride)
            ++records;
        EXPECT_EQ(records, w.table.Count);
    }
}

TEST(Tables, FieldsFitTheirRecordsWithoutOverlapping)
{
    for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
        // Offsets are relative to a record, so each table gets its own set. A 16-bit field claims
        // two bytes: Defence at 23 takes 23 and 24, so Money can start no earlier than 25.
        std::set<int32_t> used;
        std::set<std::string> boxes, fields;
        for (const TFieldDef& f : table->Fields) {
            EXPECT_GE(f.Offset, table->NameLength) << f.Field;
            EXPECT_LE(f.Offset + f.Bits / 8, table->Stride) << f.Field;
            EXPECT_TRUE(f.Bits == 8 || f.Bits == 16) << f.Field;
            EXPECT_EQ(f.Min, 0) << f.Field;
            // The largest entry must fit the stored width, or it would be cut when written: 255 is
            // below 1 << 8 = 256, and 50000 is below 1 << 16 = 65536.
            EXPECT_LT(f.Max, 1 << f.Bits) << f.Field;
            for (int32_t b = f.Offset; b < f.Offset + f.Bits / 8; ++b)
                EXPECT_TRUE(used.insert(b).second) << f.Field << " overlaps at " << b;
            EXPECT_TRUE(boxes.insert(f.Box).second) << f.Box;
            EXPECT_TRUE(fields.insert(f.Field).second) << f.Field;
        }
        // Switch bytes are not in Fields, so they are added to the same set to show that no field
        // claims them.
        for (int32_t b : table->SwitchOffsets)
            EXPECT_TRUE(used.insert(b).second) << "switch byte " << b;
    }
    // Country records start at an odd address, 124415, and the stride 9298 is even, so every base
    // is odd. A 16-bit field lands on an even file address only if its offset is odd, as with
    // Defence: 124415 + 23 = 124438.
    for (int32_t k = 0; k < CountryTable.Count; ++k) {
        for (const TFieldDef& f : CountryTable.Fields) {
            if (f.Bits == 16) {
                EXPECT_EQ((CountryTable.RecordBase(k) + f.Offset) % 2, 0) << f.Field << " of " << k;
            }
        }
    }
}

// The order of Fields is the order of the boxes, not of the bytes: Edit6 is at offset 31 and comes
// before Edit7 at 29, and the general's first box, Edit2, is at 39 while Edit4 is at 36. There is
// no Edit5 in the country table.
TEST(Tables, RowsFollowTheEditorsBoxOrder)
{
    std::vector<std::string> country = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit6", "Edit7"};
    for (const std::string& box : EditRange(8, 48))
        country.push_back(box);
    EXPECT_EQ(Boxes(CountryTable), country);
    EXPECT_EQ(Boxes(GeneralTable), EditRange(2, 10));

    const std::vector<std::string> generalOrder = {"Loyalty", "Merit",        "Politics",
                                                   "Battle",  "Intelligence", "Infantry",
                                                   "Archers", "Cavalry",      "Navy"};
    for (size_t i = 0; i < generalOrder.size(); ++i)
        EXPECT_EQ(GeneralTable.Fields[i].Field, generalOrder[i]);
}

TEST(Tables, EachBoxHasItsOffsetWidthLabelAndRange)
{
    struct Row {
        const TTableDef& table;
        const char* box;
        int32_t offset;
        int bits;
        const char* field;
        const char* label;
        int32_t max;
    };
    const Row rows[] = {
        {CountryTable, "Edit1", 22, 8, "Scale", "規模", 9},
        {CountryTable, "Edit2", 23, 16, "Defence", "防御", 800},
        {CountryTable, "Edit3", 25, 16, "Money", "金銭", 50000},
        {CountryTable, "Edit4", 27, 16, "Food", "食料", 50000},
        {CountryTable, "Edit6", 31, 16, "Wounded", "負傷兵", 50000},
        {CountryTable, "Edit7", 29, 16, "Soldiers", "兵士", 50000},
        {CountryTable, "Edit8", 100, 8, "Farming", "農耕", 200},
        {CountryTable, "Edit17", 109, 8, "Crafts", "工芸", 200},
        {CountryTable, "Edit18", 33, 8, "Wine", "ワイン", 255},
        {CountryTable, "Edit19", 34, 8, "OliveOil", "オリーブ油", 255},
        {CountryTable, "Edit34", 49, 8, "Glassware", "ガラス器", 255},
        {CountryTable, "Edit40", 55, 8, "Tortoiseshell", "篭甲", 255},
        {CountryTable, "Edit48", 63, 8, "Iron", "鉄", 255},
        {GeneralTable, "Edit2", 39, 8, "Loyalty", "忠誠", 100},
        {GeneralTable, "Edit3", 40, 8, "Merit", "勲功", 100},
        {GeneralTable, "Edit4", 36, 8, "Politics", "政治", 100},
        {GeneralTable, "Edit5", 37, 8, "Battle", "戦闘", 100},
        {GeneralTable, "Edit6", 38, 8, "Intelligence", "知力", 100},
        {GeneralTable, "Edit7", 41, 8, "Infantry", "歩兵", 5},
        {GeneralTable, "Edit8", 42, 8, "Archers", "弓兵", 5},
        {GeneralTable, "Edit9", 43, 8, "Cavalry", "騎馬", 5},
        {GeneralTable, "Edit10", 44, 8, "Navy", "水軍", 5},
    };
    for (const Row& r : rows) {
        const TFieldDef* f = r.table.FindBox(r.box);
        ASSERT_NE(f, nullptr) << r.box;
        // Compares pointers, so both lookups must reach the same element of the table, not merely
        // two equal definitions.
        EXPECT_EQ(f, r.table.FindField(r.field)) << r.box;
        EXPECT_EQ(f->Offset, r.offset) << r.box;
        EXPECT_EQ(f->Bits, r.bits) << r.box;
        EXPECT_STREQ(f->Label, r.label) << r.box;
        EXPECT_EQ(f->Max, r.max) << r.box;
    }
    // The goods run without a gap from Wine at 33 to Iron at 63, one box each.
    for (int box = 18; box <= 48; ++box) {
        const TFieldDef* f = CountryTable.FindBox("Edit" + std::to_string(box));
        ASSERT_NE(f, nullptr) << box;
        EXPECT_EQ(f->Offset, 33 + box - 18);
        EXPECT_EQ(f->Max, 255);
    }
    for (int box = 8; box <= 17; ++box)
        EXPECT_EQ(CountryTable.FindBox("Edit" + std::to_string(box))->Offset, 100 + box - 8);
    // Both lookups return null for a name the table lacks. A general's name is read by
    // ReadRecordName and is not an entry in Fields.
    EXPECT_EQ(CountryTable.FindBox("Edit5"), nullptr);
    EXPECT_EQ(GeneralTable.FindBox("Edit1"), nullptr);
    EXPECT_EQ(GeneralTable.FindField("Name"), nullptr);
    // These two bytes, not a field, set the general table's End(): the last field, Navy, is at 44,
    // while 15373 + 48 + 1 = 15422.
    EXPECT_EQ(GeneralTable.SwitchOffsets, (std::vector<int32_t>{47, 48}));
    EXPECT_TRUE(CountryTable.SwitchOffsets.empty());
}

TEST(Tables, RangeMessagesNameTheRange)
{
    const struct {
        const TTableDef& table;
        const char* box;
        const char* text;
    } cases[] = {
        {CountryTable, "Edit1", "値が無効です。有効値は（0～9）です。"},
        {CountryTable, "Edit2", "値が無効です。有効値は（0～800）です。"},
        {CountryTable, "Edit7", "値が無効です。有効値は（0～50000）です。"},
        {CountryTable, "Edit8", "値が無効です。有効値は（0～200）です。"},
        {CountryTable, "Edit48", "値が無効です。有効値は（0～255）です。"},
        {GeneralTable, "Edit2", "値が無効です。有効値は（0～100）です。"},
        {GeneralTable, "Edit10", "値が無効です。有効値は（0～5）です。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RangeMessage(*c.table.FindBox(c.box)), c.text) << c.box;
}

TEST(Tables, NamesReadByTheNameRuleAndDecodeAsWritten)
{
    testfiles::TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
        const auto& names = savefixture::Names(*table);
        ASSERT_EQ(static_cast<int32_t>(names.size()), table->Count);
        for (int32_t i = 0; i < table->Count; ++i) {
            // ReadRecordName leaves Offset at the record's base, so the fields of that record can
            // be read straight after it. The entry holds the raw CP932 bytes and becomes readable
            // text only through DecodeCP932.
            const AnsiString entry = ReadRecordName(dump, *table, i);
            EXPECT_EQ(dump.Offset, table->RecordBase(i));
            EXPECT_EQ(entry, names[i].Entry) << "record " << i;
            EXPECT_EQ(DecodeCP932(entry), names[i].Text) << "record " << i;
        }
    }
    // In CP932 the second byte of 表 is 0x5C, the same value as an ASCII backslash, so the name
    // must be decoded as byte pairs and not treated as an escape.
    EXPECT_EQ(
        DecodeCP932(ReadRecordName(dump, CountryTable, savefixture::CountryBackslashTrailName)),
        "表川国");
    EXPECT_EQ(DecodeCP932(ReadRecordName(dump, CountryTable, savefixture::CountryNulInsideName)),
              "東河国");
    EXPECT_EQ(ReadRecordName(dump, CountryTable, savefixture::CountryAllNulName), "");
    EXPECT_EQ(DecodeCP932(ReadRecordName(dump, CountryTable, savefixture::CountryAllNulName + 1)),
              "大草原国")
        << "the record after an empty name keeps its index";
    EXPECT_EQ(ReadRecordName(dump, GeneralTable, savefixture::GeneralAsciiName), "ABC");
    EXPECT_EQ(DecodeCP932(ReadRecordName(dump, GeneralTable, savefixture::GeneralRomanNumeralName)),
              "ヨハンⅣ世");
    EXPECT_EQ(DecodeCP932(ReadRecordName(dump, GeneralTable, savefixture::GeneralFullFieldName)),
              "ソフィア・ローザ");

    TZubFileDump empty(nullptr);
    EXPECT_EQ(ReadRecordName(empty, CountryTable, 41), "") << "a name past the end of a short file";
}

TEST(Tables, LastRecordsReadTheirFieldsAtTheRealOffsets)
{
    testfiles::TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    for (const auto& [table, record] :
         {std::pair{&CountryTable, 41}, std::pair{&GeneralTable, 201}}) {
        // ReadField receives no record number; this base is what selects the record.
        dump.Offset = table->RecordBase(record);
        for (const TFieldDef& f : table->Fields)
            EXPECT_EQ(ReadField(dump, f), savefixture::FieldValue(*table, record, f)) << f.Field;
    }
    dump.Offset = 0;
    // 60000 is 0xEA60, so 0x60 is stored at offset 23 and 0xEA at 24. Offset is 0 here, which lets
    // the absolute address be given directly.
    EXPECT_EQ(dump.ReadByte(505633 + 23), 0x60) << "60000 in country 41's defence, low byte first";
    EXPECT_EQ(dump.ReadByte(505633 + 24), 0xEA);
    EXPECT_EQ(dump.ReadByte(15373 + 39), 200) << "200 in general 201's loyalty";

    // Reading returns what is stored, without clamping to Max: general 201's loyalty comes back as
    // 200 although the entry limit is 100.
    for (const savefixture::TPlantedValue& p : savefixture::PlantedValues()) {
        dump.Offset = p.Table->RecordBase(p.Record);
        EXPECT_EQ(ReadField(dump, *p.Field), p.Value) << p.Field->Field;
        EXPECT_GT(p.Value, p.Field->Max) << "planted values lie outside the entry range";
    }
}

TEST(Tables, StoringFieldsUnchangedKeepsEveryByteAndNewValuesLandLittleEndian)
{
    testfiles::TTempDir dir;
    TZubFileDump dump(nullptr);
    LoadFixture(dump, dir);
    // Writes every field back with the value just read. The fixture holds values above Max, so a
    // clamp in either direction would change bytes and fail the comparison.
    for (const TTableDef* table : {&CountryTable, &GeneralTable})
        for (int32_t record = 0; record < table->Count; ++record) {
            dump.Offset = table->RecordBase(record);
            for (const TFieldDef& f : table->Fields)
                WriteField(dump, f, ReadField(dump, f));
        }
    auto expected = savefixture::MakeSave();
    // Fatal on a mismatch, because the edits below are checked against this same image with only
    // the changed bytes patched.
    ASSERT_EQ(ImageOf(dump), expected);

    dump.Offset = CountryTable.RecordBase(0);
    WriteField(dump, *CountryTable.FindField("Food"), 300);
    // An 8-bit field keeps only the low byte, 300 - 256 = 44, and the neighbouring byte at 23
    // stays as it was. Food is 16 bits wide and holds 300 = 0x012C in full, as 0x2C then 0x01.
    WriteField(dump, *CountryTable.FindField("Scale"), 300);
    dump.Offset = GeneralTable.RecordBase(5);
    for (int32_t offset : GeneralTable.SwitchOffsets)
        dump.WriteByte(255, offset);
    expected[CountryTable.RecordBase(0) + 27] = 0x2C;
    expected[CountryTable.RecordBase(0) + 28] = 0x01;
    expected[CountryTable.RecordBase(0) + 22] = 44;
    // The switch bytes of general 5: 4318 + 5 * 55 = 4593, plus 47 and 48.
    expected[4640] = 255;
    expected[4641] = 255;
    EXPECT_EQ(ImageOf(dump), expected);
}

// Each accepted size is the exact minimum, and one byte less is refused. For countries that is
// End(), 505743; for generals it is the whole last record, 15428, six bytes more than End().
// Load() accepts even an empty file, so the length is judged by CheckLength alone, and its message
// gives the file, the table's title and both sizes.
TEST(Tables, FilesShorterThanTheTableAreRefusedByName)
{
    testfiles::TTempDir dir;
    const struct {
        const TTableDef& table;
        size_t size;
        bool accepted;
    } cases[] = {
        {CountryTable, 505742, false}, {CountryTable, 505743, true}, {GeneralTable, 15427, false},
        {GeneralTable, 15428, true},   {GeneralTable, 0, false},
    };
    for (const auto& c : cases) {
        TZubFileDump dump(nullptr);
        dump.FileName = dir / "User9.qf";
        testfiles::WriteBytes(dump.FileName, std::vector<uint8_t>(c.size, 7));
        ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
        const TOutcome whole = CheckLength(dump, c.table);
        const AnsiString& message = whole.Message;
        EXPECT_EQ(whole.Ok, c.accepted) << c.table.Title << ' ' << c.size;
        if (!c.accepted) {
            EXPECT_EQ(message, "ファイル " + dump.FileName + " は短すぎます。" + c.table.Title +
                                   "には " + std::to_string(c.table.RequiredSize) +
                                   " バイト以上が必要ですが、このファイルは " +
                                   std::to_string(c.size) + " バイトです。");
        }
    }
}
