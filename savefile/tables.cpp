/*
 * Holds the fixed layout of the two record kinds of a save as constant rows, and does the reading,
 * writing and checking driven by those rows. A record is reached by placing the image's Offset at
 * its base; field reads and writes are then relative to that Offset, so a record must be selected
 * before its fields are touched. The extent functions derive from the same rows how much of a file
 * matters, while the length check compares an image with the table's stated minimum. Changing a
 * row therefore changes lookups, access and range messages together.
 */
#include "savefile/tables.h"

#include "savefile/zubfileio.h"

#include <algorithm>

// Rows in the order of the editor's boxes. The country's Soldiers (29) sit in Edit7 and its
// Wounded (31) in Edit6, so the box order reverses the file order there.
// A file shorter than RequiredSize would make a write grow a foreign file with zeros, so the
// editors refuse it. The country editor needs the file up to the last byte it touches (the
// last record runs on past the fields it knows); the general editor needs its last record
// whole.
const TTableDef CountryTable{
    "国データ",
    124415,
    9298,
    42,
    8,
    {
        {22, 8, "Scale", "Edit1", "規模", 0, 9},
        {23, 16, "Defence", "Edit2", "防御", 0, 800},
        {25, 16, "Money", "Edit3", "金銭", 0, 50000},
        {27, 16, "Food", "Edit4", "食料", 0, 50000},
        {31, 16, "Wounded", "Edit6", "負傷兵", 0, 50000},
        {29, 16, "Soldiers", "Edit7", "兵士", 0, 50000},
        {100, 8, "Farming", "Edit8", "農耕", 0, 200},
        {101, 8, "Herding", "Edit9", "牧畜", 0, 200},
        {102, 8, "Weapons", "Edit10", "武器", 0, 200},
        {103, 8, "Tactics", "Edit11", "戦術", 0, 200},
        {104, 8, "Navigation", "Edit12", "航海", 0, 200},
        {105, 8, "Architecture", "Edit13", "建築", 0, 200},
        {106, 8, "Scholarship", "Edit14", "学術", 0, 200},
        {107, 8, "Arts", "Edit15", "芸術", 0, 200},
        {108, 8, "Medicine", "Edit16", "医学", 0, 200},
        {109, 8, "Crafts", "Edit17", "工芸", 0, 200},
        {33, 8, "Wine", "Edit18", "ワイン", 0, 255},
        {34, 8, "OliveOil", "Edit19", "オリーブ油", 0, 255},
        {35, 8, "Sugar", "Edit20", "砂糖", 0, 255},
        {36, 8, "Tea", "Edit21", "茶", 0, 255},
        {37, 8, "Spices", "Edit22", "香辛料", 0, 255},
        {38, 8, "Horses", "Edit23", "馬", 0, 255},
        {39, 8, "Elephants", "Edit24", "象", 0, 255},
        {40, 8, "Camels", "Edit25", "ラクダ", 0, 255},
        {41, 8, "Salt", "Edit26", "塩", 0, 255},
        {42, 8, "Furs", "Edit27", "毛皮", 0, 255},
        {43, 8, "SilkCloth", "Edit28", "絹織物", 0, 255},
        {44, 8, "WoolCloth", "Edit29", "毛織物", 0, 255},
        {45, 8, "CottonCloth", "Edit30", "綿織物", 0, 255},
        {46, 8, "Celadon", "Edit31", "青磁器", 0, 255},
        {47, 8, "Porcelain", "Edit32", "陶磁器", 0, 255},
        {48, 8, "Silverware", "Edit33", "銀器", 0, 255},
        {49, 8, "Glassware", "Edit34", "ガラス器", 0, 255},
        {50, 8, "Copper", "Edit35", "銅", 0, 255},
        {51, 8, "Silver", "Edit36", "銀", 0, 255},
        {52, 8, "Gold", "Edit37", "金", 0, 255},
        {53, 8, "Perfume", "Edit38", "香料", 0, 255},
        {54, 8, "Paintings", "Edit39", "絵画", 0, 255},
        {55, 8, "Tortoiseshell", "Edit40", "篭甲", 0, 255},
        {56, 8, "Amber", "Edit41", "琥珀", 0, 255},
        {57, 8, "Coral", "Edit42", "珊瑚", 0, 255},
        {58, 8, "Jade", "Edit43", "ヒスイ", 0, 255},
        {59, 8, "Pearls", "Edit44", "真珠", 0, 255},
        {60, 8, "Ivory", "Edit45", "象牙", 0, 255},
        {61, 8, "Timber", "Edit46", "木材", 0, 255},
        {62, 8, "HerbalMedicine", "Edit47", "漢方薬", 0, 255},
        {63, 8, "Iron", "Edit48", "鉄", 0, 255},
    },
    {},
    505743,
    "国",
    nullptr,
};

// Rows in the order of the editor's boxes Edit2 to Edit10, which is not the file order.
const TTableDef GeneralTable{
    "将軍データ",
    4318,
    55,
    202,
    16,
    {
        {39, 8, "Loyalty", "Edit2", "忠誠", 0, 100},
        {40, 8, "Merit", "Edit3", "勲功", 0, 100},
        {36, 8, "Politics", "Edit4", "政治", 0, 100},
        {37, 8, "Battle", "Edit5", "戦闘", 0, 100},
        {38, 8, "Intelligence", "Edit6", "知力", 0, 100},
        {41, 8, "Infantry", "Edit7", "歩兵", 0, 5},
        {42, 8, "Archers", "Edit8", "弓兵", 0, 5},
        {43, 8, "Cavalry", "Edit9", "騎馬", 0, 5},
        {44, 8, "Navy", "Edit10", "水軍", 0, 5},
    },
    {47, 48},
    4318 + 55 * 202,
    "将軍",
    "内政熟練度",
};

// Finds the furthest byte touched within one record and applies it to the last record. For
// CountryTable the furthest field is Crafts at 109, one byte wide, so the extent is 110 and the
// end is 124415 + 9298 * 41 + 110 = 505743, the same number as its RequiredSize.
int32_t TTableDef::End() const
{
    int32_t extent = NameLength;
    for (const TFieldDef& f : Fields)
        extent = std::max(extent, f.Offset + f.Bits / 8);
    // Switch bytes can lie beyond the last field: in GeneralTable the fields stop at 45, but the
    // switch byte at 48 makes the extent 49.
    for (int32_t offset : SwitchOffsets)
        extent = std::max(extent, offset + 1);
    return RecordBase(Count - 1) + extent;
}

// Both End and RequiredSize are compared because neither covers the other in general: GeneralTable
// ends at 15422 but requires 15428. The result with the present rows is 505743, from CountryTable.
int32_t TablesEnd()
{
    int32_t end = 0;
    for (const TTableDef* table : {&CountryTable, &GeneralTable})
        end = std::max({end, table->End(), table->RequiredSize});
    return end;
}

// Box names are unique only within a table: "Edit7" is Soldiers in CountryTable and Infantry in
// GeneralTable. The pointer returned points into Fields, so it stays valid as long as the table
// does.
const TFieldDef* TTableDef::FindBox(const AnsiString& box) const
{
    for (const TFieldDef& f : Fields)
        if (box == f.Box)
            return &f;
    return nullptr;
}

// Matches the Field key, such as "Money", not the Japanese Label.
const TFieldDef* TTableDef::FindField(const AnsiString& field) const
{
    for (const TFieldDef& f : Fields)
        if (field == f.Field)
            return &f;
    return nullptr;
}

// The index must lie in 0 to Count - 1; it goes into the offset as given. The Offset set here
// stays in place afterwards, so ReadField and WriteField then act on this same record.
AnsiString ReadRecordName(TZubFileDump& dump, const TTableDef& table, int32_t index)
{
    dump.Offset = table.RecordBase(index);
    AnsiString name;
    for (int32_t i = 0; i < table.NameLength; ++i) {
        const char c = dump.ReadChar(i);
        // A NUL does not end the name: the bytes 'A', NUL, 'B' give "AB".
        if (c != '\0')
            name += c;
    }
    return name;
}

// A width other than 8 is taken as 16 bits.
int32_t ReadField(TZubFileDump& dump, const TFieldDef& field)
{
    return field.Bits == 8 ? dump.ReadByte(field.Offset) : dump.ReadWord(field.Offset);
}

// Min and Max are not consulted here, so the caller checks the range first: 300 stored in an 8-bit
// field would become 44.
void WriteField(TZubFileDump& dump, const TFieldDef& field, int32_t value)
{
    if (field.Bits == 8)
        dump.WriteByte(static_cast<uint8_t>(value), field.Offset);
    else
        dump.WriteWord(static_cast<uint16_t>(value), field.Offset);
}

AnsiString RangeMessage(const TFieldDef& field)
{
    return "値が無効です。有効値は（" + IntToStr(field.Min) + "～" + IntToStr(field.Max) +
           "）です。";
}

// Only the length is judged, not the contents. The limit is inclusive: for CountryTable 505743
// bytes pass and 505742 do not.
TOutcome CheckLength(const TZubFileDump& dump, const TTableDef& table)
{
    if (dump.GetSize() >= table.RequiredSize)
        return TOutcome::Success();
    return TOutcome::Failure("ファイル " + dump.FileName + " は短すぎます。" + table.Title +
                             "には " + IntToStr(table.RequiredSize) +
                             " バイト以上が必要ですが、このファイルは " + IntToStr(dump.GetSize()) +
                             " バイトです。");
}
