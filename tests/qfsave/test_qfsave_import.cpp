// qfsave import in-process on the fixture save: for each import file, the exit code, the
// messages, and exactly which bytes of the save changed. A refused file changes no byte and
// makes no backup.
#include "qfsave.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace std::string_literals;
using savefixture::FieldValue;

// The result of the lookup is dereferenced at once, so the name has to be a field of that very
// table. The tests pass the English names here, such as "Money", even where the import file of the
// case uses the Japanese label for the same field.
const TFieldDef& Field(const TTableDef& table, const char* name) { return *table.FindField(name); }

// The value the fixture save already holds, as decimal text that fits a CSV cell or an expected
// message. A cell holding this text asks for no change, which is how a case shows that a field may
// be listed in the file and still cause no write.
std::string Value(const TTableDef& table, int32_t record, const char* field)
{
    return std::to_string(FieldValue(table, record, Field(table, field)));
}

// The position in the whole save of the first byte of a field: the start of the record plus the
// field's offset within it. A field of two bytes goes on at the next position, so a case that
// changes both bytes lists At(...) and At(...) + 1.
int32_t At(const TTableDef& table, int32_t record, const char* field)
{
    return table.RecordBase(record) + Field(table, field).Offset;
}

// The two proficiency bytes of this general are addressed as General3 + 47 and General3 + 48,
// straight from the start of the record instead of through At.
const int32_t General3 = GeneralTable.RecordBase(3); // named "ABC"
// The line that closes a refusal on stderr. It comes after the last reason, and after the advice
// about --ignore-names where a name differs. A case whose messages end with it also expects exit
// code 1 and an empty Written.
const std::string Refused = "qfsave: ファイルは書き換えていません。\n";

// The cases are filled by position, so a new member belongs at the end with a default, or every
// row of the table has to change with it.
struct TCase {
    const char* Name;
    // A std::string carries its own length, so the file may contain NUL bytes. The UTF-16 cases
    // depend on this and are written with the s suffix; a plain literal would be cut at its first
    // NUL and the case would test a file of one or three bytes.
    std::string File;                   // the bytes of the import file
    // Numbers are stored low byte first. Money 50000 is 0xC350, so the case lists 0x50 at the
    // field's position and 0xC3 one further on; 300 is 0x012C and gives 0x2C, then 0x01. Positions
    // that are not listed must keep the fixture's byte.
    std::map<int32_t, uint8_t> Written; // save position -> byte afterwards; empty: nothing written
    // 0 covers imports that write, that find nothing to change, or that are only a dry run; 1 is a
    // refused file.
    int Code = 0;
    std::string Err = "";
    // Added to the command line after the two file names.
    std::vector<std::string> Options = {};
};

// One table drives all imports through the same checks: exit code, messages, bytes of the save,
// files in the folder and the closing line of the output. The longer input files are built first,
// each sized to land exactly on a limit or one past it.
TEST(QfSaveImport, EachFileIsTakenWholeOrRefusedWithEveryReason)
{
    // Money takes two bytes from this position; Iron and Loyalty below are single bytes, so one
    // entry in Written is enough for them.
    const int32_t money5 = At(CountryTable, 5, "Money");
    const int32_t iron5 = At(CountryTable, 5, "Iron");
    const int32_t loyalty3 = At(GeneralTable, 3, "Loyalty");
    const int32_t navy3 = At(GeneralTable, 3, "Navy");
    // Used by the case in which nothing changes: the file repeats the value already in the save,
    // so the import succeeds without writing or making a backup.
    const std::string money = Value(CountryTable, 5, "Money");
    std::string tooMany = "index,Iron\n";
    // The loop runs one past the count, which gives 203 rows against the limit of 202. The
    // remainder keeps each index within the countries, 0 to 41, so no row is out of range. Indexes
    // do repeat from the 43rd row on, yet the expected message names only the number of rows: the
    // limit has to be answered before duplicates are.
    for (int32_t i = 0; i <= GeneralTable.Count; ++i)
        tooMany += std::to_string(i % CountryTable.Count) + ",1\n";
    // One element here and 202 from the loop make 203, again one too many. The elements are bare
    // numbers and no records, but only the count is reported, so the limit comes before any
    // complaint about their shape.
    std::string tooManyElements = "[1";
    for (int32_t i = 0; i < GeneralTable.Count; ++i)
        tooManyElements += ",1";
    tooManyElements += "]";
    // Generals 10 on under a name none of them has: a reason for each row, then the advice.
    const auto misnamed = [](int rows) {
        // The heading has no field that belongs to one table alone, so the cases using this file
        // name the table with --table generals. The indexes go beyond the 42 countries in any
        // case.
        std::string file = "index,name\n", err;
        for (int i = 0; i < rows; ++i) {
            file += std::to_string(10 + i) + ",x\n";
            if (i < 50)
                err += "qfsave: " + std::to_string(i + 2) + " 行目: index " +
                       std::to_string(10 + i) + " の名前が違います（ファイル: x、セーブデータ: " +
                       savefixture::Names(GeneralTable)[10 + i].Text + "）\n";
        }
        // With 60 rows the rest is 10. With exactly 50 this line must be missing, not say that 0
        // more follow.
        if (rows > 50)
            err += "qfsave: ほか " + std::to_string(rows - 50) + " 件\n";
        // The advice appears once for the whole file, however many names differ, and follows the
        // count of the remaining reasons.
        return std::pair{
            file,
            err +
                "qfsave: 名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください\n" +
                "qfsave: ファイルは書き換えていません。\n"};
    };
    // 50 is the last size at which everything is listed, 60 the size at which the rest is counted.
    // Both stay well within the 202 records, so the row limit does not interfere.
    const auto [misnamed50, misnamed50Err] = misnamed(50);
    const auto [misnamed60, misnamed60Err] = misnamed(60);
    // Each comma adds one cell. "index,Iron" has two, so 254 commas fill the row to the permitted
    // 256, while 255 commas after "5,7" make 257 and are refused. The padding is empty, which
    // shows that empty cells count towards the limit too.
    const auto commas = [](int n) { return std::string(static_cast<size_t>(n), ','); };
    std::string manyKeys = "[{\"index\": 3";
    // The loop adds k1 to k256, which together with index makes 257 keys, one above the limit.
    // None of the added keys is a field, but the expected message speaks only of the number, so
    // the limit is applied before the names are looked up.
    for (int i = 1; i < 257; ++i)
        manyKeys += ", \"k" + std::to_string(i) + "\": 1";
    manyKeys += "}]";
    // The index, the key and the values: cells of the record.
    const auto proficiencyCells = [](int cells) {
        std::string file = "[{\"index\": 3, \"Proficiency\": [255";
        // The list already holds one value, and index and key take two cells, so the loop starts
        // at 3. For 256 cells it adds 253 values, 254 in all: the record passes the limit and is
        // refused for the form of its list. For 257 cells there is one value more and the limit
        // itself refuses it.
        for (int i = 3; i < cells; ++i)
            file += ", 255";
        return file + "]}]";
    };
    const TCase cases[] = {
        // What spreadsheets write back.
        {"LF, English names",
         "index,name,Money,Iron\n5,ABC,50000,7\n",
         {{money5, 0x50}, {money5 + 1, 0xC3}, {iron5, 7}}},
        {"CRLF, labels and any case",
         "INDEX,Name,金銭,鉄\r\n5,ABC,300,7\r\n",
         {{money5, 0x2C}, {money5 + 1, 0x01}, {iron5, 7}}},
        {"one BOM dropped", "\xEF\xBB\xBFindex,name,Iron\n5,ABC,7\n", {{iron5, 7}}},
        {"blank rows and empty columns at the ends",
         "\n,,,\nindex,name,Iron,,\r\n\r\n5,ABC,7,,\n,,,,\n",
         {{iron5, 7}}},
        {"absent rows and columns unchanged", "index,Iron\n5,7\n", {{iron5, 7}}},
        {"a short row leaves its missing cells",
         "index,Money,Iron\n5,300\n",
         {{money5, 0x2C}, {money5 + 1, 0x01}}},
        {"unchanged values outside the ranges pass",
         "index,Defence,Food,Iron\n41,60000,50000,7\n2,800,65535,9\n",
         {{At(CountryTable, 41, "Food"), 0x50},
          {At(CountryTable, 41, "Food") + 1, 0xC3},
          {At(CountryTable, 41, "Iron"), 7},
          {At(CountryTable, 2, "Defence"), 0x20},
          {At(CountryTable, 2, "Defence") + 1, 0x03},
          {At(CountryTable, 2, "Iron"), 9}}},
        {"a table from its columns", "index,name,忠誠\n3,ABC,99\n", {{loyalty3, 99}}},
        {"quoted cells",
         "index,name,Iron\n5,ABC,7\n\"6\",\"" + savefixture::Names(CountryTable)[6].Text + "\",8\n",
         {{iron5, 7}, {At(CountryTable, 6, "Iron"), 8}}},
        {"hex as in the boxes", "index,Iron\n5, $1F \n", {{iron5, 31}}},
        {"CP932",
         "index,name,\x8B\xE0\x91\x4B\n5,ABC,300\n",
         {{money5, 0x2C}, {money5 + 1, 0x01}},
         0,
         "qfsave: in.csv は UTF-8 ではないので CP932 として読みました\n"},
        {"JSON as dump writes it",
         "[{\"index\": 3, \"name\": \"ABC\", \"Loyalty\": 99, \"Proficiency\": [255, 255]}]",
         {{loyalty3, 99}, {General3 + 47, 255}, {General3 + 48, 255}}},
        {"JSON with the proficiency bytes unchanged",
         "[{\"index\": 3, \"Navy\": \"5\", \"Proficiency\": [" +
             std::to_string(savefixture::PatternByte(General3 + 47)) + ", " +
             std::to_string(savefixture::PatternByte(General3 + 48)) + "]}]",
         {{navy3, 5}}},
        {"CSV with the switch on",
         "index,Proficiency1,Proficiency2\n3,255,255\n",
         {{General3 + 47, 255}, {General3 + 48, 255}}},
        {"names differ, told to ignore them",
         "index,name,Iron\n5,A?C,7\n",
         {{iron5, 7}},
         0,
         "",
         {"--ignore-names"}},
        {"nothing changes", "index,name,Money\n5,ABC," + money + "\n", {}},
        {"a row padded to 256 cells",
         "index,Iron" + commas(254) + "\n5,7" + commas(254) + "\n",
         {{iron5, 7}}},
        {"JSON -0 as the box reads it", "[{\"index\": 3, \"Loyalty\": -0}]", {{loyalty3, 0}}},
        {"full-width digits",
         "index,Money,Iron\n5,５００００,７\n",
         {{money5, 0x50}, {money5 + 1, 0xC3}, {iron5, 7}}},
        {"full-width digits in JSON",
         "[{\"index\": 3, \"Loyalty\": \"９９\", \"Navy\": \" ５ \"}]",
         {{loyalty3, 99}, {navy3, 5}}},
        {"the headings of dump --headers ja",
         "番号,名前,金銭,鉄\n5,ABC,300,7\n",
         {{money5, 0x2C}, {money5 + 1, 0x01}, {iron5, 7}}},
        {"the switch bytes by their labels",
         "番号,名前,内政熟練度1,内政熟練度2\n3,ABC,２５５,255\n",
         {{General3 + 47, 255}, {General3 + 48, 255}}},
        {"a name's guard dropped", "index,name,Iron\n5,'ABC,7\n", {{iron5, 7}}},
        {"a name's guard dropped under its label", "番号,名前,鉄\n5,'ABC,7\n", {{iron5, 7}}},

        // Refused: every reason, nothing written.
        {"one refused value among good ones",
         "index,name,Money,Iron\n5,ABC,50000,7\n6,,1,256\n",
         {},
         1,
         "qfsave: 3 行目: index 6 の名前が違います（ファイル: 、セーブデータ: " +
             savefixture::Names(CountryTable)[6].Text +
             "）\nqfsave: 3 行目 Iron: 値が無効です。有効値は（0～255）です。\n"
             "qfsave: 名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください\n" +
             Refused},
        {"values the boxes refuse",
         "index,Money,Scale,Iron\n5,50001,abc,\n",
         {},
         1,
         "qfsave: 2 行目 Money: 値が無効です。有効値は（0～50000）です。\n"
         "qfsave: 2 行目 Scale: 'abc' は整数ではありません\nqfsave: 2 行目 Iron: '' は整数ではありません\n" +
             Refused},
        {"a duplicate index",
         "index,Iron\n5,7\n05,8\n",
         {},
         1,
         "qfsave: 3 行目: index 5 は 2 行目にもあります\n" + Refused},
        {"an index out of the table",
         "index,Iron\n42,7\n-1,7\nx,7\n,7\n",
         {},
         1,
         "qfsave: 2 行目: index 42 は記録番号ではありません（0～41）\n"
         "qfsave: 3 行目: index -1 は記録番号ではありません（0～41）\n"
         "qfsave: 4 行目: index x は記録番号ではありません（0～41）\n"
         "qfsave: 5 行目: index  は記録番号ではありません（0～41）\n" +
             Refused},
        {"full-width minus, out of range",
         "index,Iron,Money\n5,－３,−１\n",
         {},
         1,
         "qfsave: 2 行目 Iron: 値が無効です。有効値は（0～255）です。\n"
         "qfsave: 2 行目 Money: 値が無効です。有効値は（0～50000）です。\n" +
             Refused},
        {"full-width text that is no number, quoted as written",
         "index,鉄\n5,７ｘ\n",
         {},
         1,
         "qfsave: 2 行目 鉄: '７ｘ' は整数ではありません\n" + Refused},
        {"only one apostrophe dropped from a name",
         "index,name,Iron\n5,''ABC,7\n",
         {},
         1,
         "qfsave: 2 行目: index 5 の名前が違います（ファイル: 'ABC、セーブデータ: ABC）\n"
         "qfsave: 名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください\n" +
             Refused},
        {"no apostrophe dropped from a number",
         "index,Iron\n5,'7\n",
         {},
         1,
         "qfsave: 2 行目 Iron: ''7' は整数ではありません\n" + Refused},
        {"no apostrophe dropped from a JSON name",
         "[{\"index\": 3, \"name\": \"'ABC\", \"Loyalty\": 99}]",
         {},
         1,
         "qfsave: 1 番目の記録: index 3 の名前が違います（ファイル: 'ABC、セーブデータ: ABC）\n"
         "qfsave: 名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください\n" +
             Refused},
        {"an index under its label, quoted as written",
         "番号,鉄\n42,7\n",
         {},
         1,
         "qfsave: 2 行目: 番号 42 は記録番号ではありません（0～41）\n" + Refused},
        {"no index column",
         "name,Iron\nABC,7\n",
         {},
         1,
         "qfsave: 2 行目: index（番号）がありません\n" + Refused},
        {"names turned into ? by CP932",
         "index,name,Iron\n5,A?C,7\n",
         {},
         1,
         "qfsave: 2 行目: index 5 の名前が違います（ファイル: A?C、セーブデータ: ABC）\n"
         "qfsave: 名前の違いを無視して番号だけで取り込むには --ignore-names を付けてください\n" +
             Refused},
        {"an unknown column, once",
         "index,Mony\n5,1\n6,2\n",
         {},
         1,
         "qfsave: 国データに項目 Mony はありません（近い項目: Money（金銭））\n" + Refused},
        {"one field under two names",
         "index,Money,金銭\n5,1,2\n",
         {},
         1,
         "qfsave: 2 行目 金銭: 同じ項目が二度あります\n" + Refused},
        {"a value under no header",
         "index,Iron\n5,7,x\n",
         {},
         1,
         "qfsave: 2 行目: 見出しのない 3 列目に値があります\n" + Refused},
        {"an empty header inside",
         "index,,Iron\n5,,7\n",
         {},
         1,
         "qfsave: 1 行目: 見出しの 2 列目が空です\n" + Refused},
        {"only one switch byte set",
         "index,Proficiency1\n3,255\n",
         {},
         1,
         "qfsave: 2 行目 Proficiency1: 内政熟練度は 255 255（Ｍａｘにする）か元の値だけを取ります\n" +
             Refused},
        {"the switch bytes cleared",
         "[{\"index\": 3, \"Proficiency\": [0, 0]}]",
         {},
         1,
         "qfsave: 1 番目の記録 Proficiency: 内政熟練度は 255 255（Ｍａｘにする）か元の値だけを取ります\n" +
             Refused},
        {"a switch byte by its label",
         "番号,内政熟練度2,内政熟練度1\n3,0,255\n",
         {},
         1,
         "qfsave: 2 行目 内政熟練度2, 内政熟練度1: 内政熟練度は 255 255（Ｍａｘにする）か元の値だけを取ります\n" +
             Refused},
        {"the switch as one value",
         "[{\"index\": 3, \"Proficiency\": 255}]",
         {},
         1,
         "qfsave: 1 番目の記録 Proficiency: JSON では [255, 255] の形、CSV では Proficiency1 と Proficiency2 の列です\n" +
             Refused},
        {"JSON values that are no integers",
         "[{\"index\": 3, \"Loyalty\": 1.5, \"Merit\": null, \"Navy\": [1]}]",
         {},
         1,
         "qfsave: 1 番目の記録 Loyalty: '1.5' は整数ではありません\nqfsave: 1 番目の記録 Merit: 'null' は整数ではありません\n"
         "qfsave: 1 番目の記録 Navy: 値は一つだけです\n" +
             Refused},
        {"JSON numbers quoted as written",
         "[{\"index\": 3, \"Loyalty\": 1.50, \"Merit\": 1e2, \"Navy\": 99999999999999999999}]",
         {},
         1,
         "qfsave: 1 番目の記録 Loyalty: '1.50' は整数ではありません\nqfsave: 1 番目の記録 Merit: '1e2' は整数ではありません\n"
         "qfsave: 1 番目の記録 Navy: '99999999999999999999' は整数ではありません\n" +
             Refused},
        {"JSON with a number past a double's range",
         "[{\"index\": 3, \"Loyalty\": 1e400}]",
         {},
         1,
         "qfsave: JSON を読めません（30 バイト目の数 1e400 が大きすぎます）\n" + Refused},
        {"JSON with a long number past the range",
         "[-1" + std::string(400, '0') + "]",
         {},
         1,
         "qfsave: JSON を読めません（403 バイト目の数 -1" + std::string(30, '0') +
             "… が大きすぎます）\n" + Refused},
        {"JSON with a key twice",
         "[{\"index\": 3}, {\"index\": 4, \"Navy\": 1, \"Navy\": 2}]",
         {},
         1,
         "qfsave: 2 番目の記録 Navy: 同じ項目が二度あります\n" + Refused},
        {"JSON nested deeper than a dump",
         "[{\"index\": 3, \"Navy\": [[1]]}]",
         {},
         1,
         "qfsave: JSON の入れ子が深すぎます（dump の出力の形にしてください）\n" + Refused},
        {"JSON with an object as a value",
         "[{\"index\": 3, \"Navy\": {\"a\": 1}}]",
         {},
         1,
         "qfsave: JSON の入れ子が深すぎます（dump の出力の形にしてください）\n" + Refused},
        {"JSON that is no array",
         "{\"index\": 3}",
         {},
         1,
         "qfsave: JSON は記録の配列にしてください（dump の出力の形）\n" + Refused},
        {"JSON cut short",
         "[{\"index\": 3,",
         {},
         1,
         "qfsave: JSON を読めません（14 バイト目）\n" + Refused},
        {"an unclosed quote",
         "index,name,Iron\n5,\"ABC,7\n",
         {},
         1,
         "qfsave: 2 行目: 引用符が閉じられていません\n" + Refused},
        {"a quote inside a field",
         "index,name,Iron\n5,A\"BC,7\n",
         {},
         1,
         "qfsave: 2 行目: 引用符は項目全体を囲んでください\n" + Refused},
        {"text after a closing quote",
         "index,name,Iron\n5,\"ABC\"x,7\n",
         {},
         1,
         "qfsave: 2 行目: 閉じた引用符の後に文字があります\n" + Refused},
        {"UTF-16",
         "\xFF\xFEi\0n\0"s,
         {},
         1,
         "qfsave: in.csv: UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください\n" +
             Refused},
        {"UTF-16 without its mark",
         "i\0n\0d\0"s,
         {},
         1,
         "qfsave: in.csv: NUL バイトがあります。UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください\n" +
             Refused},
        {"neither UTF-8 nor CP932",
         "index,name\n5,\x81\x7F\n",
         {},
         1,
         "qfsave: in.csv: 文字コードが UTF-8 でも CP932 でもありません\n" + Refused},
        {"more rows than a table has records",
         tooMany,
         {},
         1,
         "qfsave: 記録が多すぎます（一つの表は 202 記録まで）\n" + Refused},
        {"more JSON elements than a table has records",
         tooManyElements,
         {},
         1,
         "qfsave: 記録が多すぎます（一つの表は 202 記録まで）\n" + Refused},
        {"a row of more cells than a sheet",
         "index" + commas(1 << 20) + "Iron\n5,7\n",
         {},
         1,
         "qfsave: 1 行目: 項目が多すぎます（一つの行は 256 項目まで）\n" + Refused},
        {"a row one cell over",
         "index,Iron\n5,7" + commas(255) + "\n",
         {},
         1,
         "qfsave: 2 行目: 項目が多すぎます（一つの行は 256 項目まで）\n" + Refused},
        {"a JSON record of more keys than a sheet has columns",
         manyKeys,
         {},
         1,
         "qfsave: 1 番目の記録: 項目が多すぎます（一つの記録は 256 項目まで）\n" + Refused},
        {"a JSON list filling the cells of a record",
         proficiencyCells(256),
         {},
         1,
         "qfsave: 1 番目の記録 Proficiency: JSON では [255, 255] の形、CSV では Proficiency1 と Proficiency2 の列です\n" +
             Refused},
        {"a JSON list past the cells of a record",
         proficiencyCells(257),
         {},
         1,
         "qfsave: 1 番目の記録: 項目が多すぎます（一つの記録は 256 項目まで）\n" + Refused},
        {"fifty reasons, each listed", misnamed50, {}, 1, misnamed50Err, {"--table", "generals"}},
        {"past fifty reasons, the rest counted",
         misnamed60,
         {},
         1,
         misnamed60Err,
         {"--table", "generals"}},
        {"an empty file", "", {}, 1, "qfsave: 見出しの行がありません\n" + Refused},
        {"a dry run", "index,Iron\n5,7\n", {}, 0, "", {"--dry-run"}},
    };

    // Built once and never changed: it is the starting content of each case, the base for the
    // expected bytes and the content the backup must have.
    const std::vector<uint8_t> original = savefixture::MakeSave();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so that a backup made by an earlier case cannot appear in
        // the listing checked below.
        testfiles::TTempDir dir;
        const std::string save = dir / "User1.qf";
        testfiles::WriteBytes(save, original);
        // The name is in.csv for the JSON cases too. They pass no option for the format, so the
        // import has to tell JSON from CSV by the content.
        testfiles::WriteBytes(dir / "in.csv", std::vector<uint8_t>(c.File.begin(), c.File.end()));
        std::vector<std::string> args = {"import", save, dir / "in.csv"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        std::ostringstream out, err;
        // An exception out of the command would end the process; here it fails its case alone.
        int code = -1;
        // After an exception code is still -1, which no case expects, so the comparison below
        // fails as well and prints what had reached stderr by then.
        try {
            code = qfsave::RunQfSave(args, out, err);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "uncaught exception: " << e.what();
        }

        EXPECT_EQ(code, c.Code) << err.str();
        // Messages name the file as given.
        std::string expectedErr = c.Err;
        // The table is written before the folder exists, so it says in.csv where the command
        // prints the full path it was given. Only the first occurrence is replaced, and 6 is the
        // length of "in.csv".
        const size_t file = expectedErr.find("in.csv");
        if (file != std::string::npos)
            expectedErr.replace(file, 6, dir / "in.csv");
        // The exact comparison also fixes how a number that is too large is quoted. "[-1" and 400
        // zeros put the last digit at byte 403, which is the position reported, and the number is
        // cut after -1 and 30 zeros.
        EXPECT_EQ(err.str(), expectedErr);
        // The listed bytes are laid over a copy of the original, so a stray write anywhere else
        // shows up as a difference just as a missing one does.
        std::vector<uint8_t> expected = original;
        for (const auto& [pos, byte] : c.Written)
            expected[static_cast<size_t>(pos)] = byte;
        const std::vector<uint8_t> after = testfiles::ReadBytes(save);
        // Each differing position is reported on its own, which is easier to read than two whole
        // saves. The bytes are turned into int because a uint8_t would be printed as a character.
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != expected[i])
                ADD_FAILURE() << "byte " << i << ": " << int(after[i]) << ", expected "
                              << int(expected[i]);
        // Taken from the file itself, not from the exit code or the table, so the backup and the
        // closing line are held against what really happened to the save.
        const bool written = after != original;
        // The whole listing is compared, so any additional file left behind fails the case. The
        // names stand in the order of their character codes, capitals before small letters.
        const std::vector<std::string> entries =
            written ? std::vector<std::string>{"User1.BAK", "User1.qf", "in.csv"}
                    : std::vector<std::string>{"User1.qf", "in.csv"};
        EXPECT_EQ(dir.Entries(), entries);
        if (written) {
            EXPECT_EQ(testfiles::ReadBytes(dir / "User1.BAK"), original);
        }
        // The last line of the output says what became of the save.
        const std::string last = out.str().substr(out.str().rfind('\n', out.str().size() - 2) + 1);
        const bool dry = c.Options == std::vector<std::string>{"--dry-run"};
        // A refused import has its closing line on stderr, where Refused already covers it. The
        // line cut out of stdout above keeps its newline, since the search starts in front of the
        // final one, so the expected texts end in a newline too.
        if (c.Code == 0) {
            // The order of the choice matters: a dry run is told apart from an import without
            // changes only once it is known that nothing was written.
            EXPECT_EQ(last, written ? "データを書き換えました。\n"
                            : dry ? "--dry-run のため、ファイルは書き換えていません。\n"
                                  : "変更する値はありません。ファイルは書き換えていません。\n");
        }
    }
}

TEST(QfSaveImport, PrintsEachChangeAsSetDoes)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    testfiles::WriteBytes(save, savefixture::MakeSave());
    // Money changes, while Iron repeats the value it has. Only the Money line may be printed, so
    // this also shows that a listed but unchanged field is left out.
    const std::string csv =
        "index,name,Money,Iron\n5,ABC,50000," + Value(CountryTable, 5, "Iron") + "\n";
    testfiles::WriteBytes(dir / "in.csv", std::vector<uint8_t>(csv.begin(), csv.end()));
    // Both runs share one save and the dry run has to come first. It leaves the old value in
    // place, so the second run prints the same change; the other way round the dry run would find
    // nothing left to change.
    for (const bool dry : {true, false}) {
        std::ostringstream out, err;
        std::vector<std::string> args = {"import", save, dir / "in.csv"};
        if (dry)
            args.push_back("--dry-run");
        // A failed run ends the test here, since comparing its output would only add noise.
        ASSERT_EQ(qfsave::RunQfSave(args, out, err), 0) << err.str();
        // The old value is computed from the fixture and not from the file, so it stays the right
        // one even after the second run has written the save.
        EXPECT_EQ(out.str(), "国 5 ABC Money: " + Value(CountryTable, 5, "Money") + " -> 50000\n" +
                                 (dry ? "--dry-run のため、ファイルは書き換えていません。\n"
                                      : "データを書き換えました。\n"));
    }
}

} // namespace
