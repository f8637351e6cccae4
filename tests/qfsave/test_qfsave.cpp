// The commands run in-process on the fixture save: what they print, and what lands in the save
// and its backup.
#include "qfsave.h"
#include "rtl/codec.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/versions.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using nlohmann::ordered_json;
using savefixture::FieldValue;
using savefixture::Names;

// What one command gave back. The tests here see four exit codes: 0 for success, 1 for a refused
// value or a diff that found differences, 2 for misuse such as an unknown record, and 3 for
// trouble with a file, a lock, a backup or the history.
struct TRun {
    int Code;
    std::string Out;
    std::string Err;
};

// Calls the program's entry point directly instead of starting a process, so environment changes
// made with setenv in a test are seen by the command. The arguments start with the command word,
// with no program name before it. Only the lock test passes settings of its own; the others run
// with the defaults.
TRun RunCommand(const std::vector<std::string>& args, const qfsave::TRunSettings& settings = {})
{
    // The two streams are kept apart so that a test can assert that one of them stayed empty, for
    // example no output when a command is refused.
    std::ostringstream out, err;
    const int code = qfsave::RunQfSave(args, out, err, settings);
    return {code, out.str(), err.str()};
}

// Returns the offsets at which two files differ. An offset that only one of them has counts as
// differing, so an empty result means equal length as well as equal bytes. Sizes 3 and 5 give at
// least the offsets 3 and 4.
std::set<int32_t> DifferingPositions(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::set<int32_t> positions;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            positions.insert(static_cast<int32_t>(i));
    return positions;
}

// Dereferences the lookup without checking it, so the name must be one that the table has. It
// takes the English field name.
const TFieldDef& Field(const TTableDef& table, const char* name) { return *table.FindField(name); }

// Gives every test its own folder with a fresh fixture save and a second folder that serves as the
// data home, where the history of earlier states ends up. A test starts with no backup and no
// history, and several tests count the folder entries on the strength of that.
class QfSave : public ::testing::Test {
protected:
    // One test also calls this directly to put the save back between its cases, so it has to stay
    // repeatable. It rewrites the save but removes neither a backup nor the history.
    void SetUp() override
    {
        testfiles::WriteBytes(Save, Original);
        // Keeps the commands from reading or filling the history of whoever runs the tests. The
        // last argument makes setenv replace a value that is already set.
        setenv("XDG_DATA_HOME", Data.Path().c_str(), 1);
    }
    // The variable belongs to the whole process, so without this it would go on naming a temporary
    // folder after the test is over. This also clears the value that the unwritable-history test
    // sets for itself.
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // Runs a dump and parses it. The check is an EXPECT because an ASSERT returns without a value,
    // which a function with a result cannot do. After a failed command parse would then throw on
    // text that is not JSON, which fails the test too. The ordered type keeps the keys as printed,
    // which the key order check needs.
    ordered_json DumpJson(const std::string& table)
    {
        const TRun run = RunCommand({"dump", Save, "--table", table});
        EXPECT_EQ(run.Code, 0) << run.Err;
        return ordered_json::parse(run.Out);
    }
    // Reads the file anew at each call, so a value taken before a command has to be stored if it
    // is to be compared afterwards.
    std::vector<uint8_t> Bytes() const { return testfiles::ReadBytes(Save); }

    // Has to stay above the two paths: members are initialised in the order of their declaration,
    // and both paths are built from Dir.
    testfiles::TTempDir Dir, Data;
    const std::string Save = Dir / "User1.qf";
    const std::string BackUp = Dir / "User1.BAK";
    // Not const, because some tests edit it and write it out again. It then still stands for the
    // save as it was before the command under test.
    std::vector<uint8_t> Original = savefixture::MakeSave();
};

TEST_F(QfSave, DumpJsonHasEveryRecordWithItsDecodedNameAndTheEditorsFields)
{
    for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
        const ordered_json records = DumpJson(table == &CountryTable ? "countries" : "generals");
        ASSERT_EQ(records.size(), static_cast<size_t>(table->Count)) << table->Title;
        for (int32_t i = 0; i < table->Count; ++i) {
            const ordered_json& r = records[static_cast<size_t>(i)];
            // Collected in the order in which the dump printed them, since the order of the keys
            // is part of what is checked, not just their presence.
            std::vector<std::string> keys;
            for (const auto& item : r.items())
                keys.push_back(item.key());
            std::vector<std::string> expectedKeys = {"index", "name"};
            for (const TFieldDef& f : table->Fields)
                expectedKeys.push_back(f.Field);
            // The proficiency is not one of the table's Fields. It is a pair of bytes at offsets
            // 47 and 48 of a general's record and comes after the listed fields, so the tests add
            // it by hand.
            if (table == &GeneralTable)
                expectedKeys.push_back("Proficiency");
            // An ASSERT, because the lookups below use operator[] on a const object, which
            // requires the key to exist.
            ASSERT_EQ(keys, expectedKeys) << "keys in the editor's box order";
            EXPECT_EQ(r["index"], i);
            EXPECT_EQ(r["name"], Names(*table)[static_cast<size_t>(i)].Text)
                << table->Title << ' ' << i;
            // The expected numbers come from the fixture's own helper and not from a second dump,
            // so an error in decoding cannot cancel itself out.
            for (const TFieldDef& f : table->Fields)
                EXPECT_EQ(r[f.Field], FieldValue(*table, i, f))
                    << table->Title << ' ' << i << ' ' << f.Field;
            if (table == &GeneralTable)
                EXPECT_EQ(
                    r["Proficiency"],
                    ordered_json::array({savefixture::PatternByte(table->RecordBase(i) + 47),
                                         savefixture::PatternByte(table->RecordBase(i) + 48)}));
        }
    }
    // Values outside the entry ranges are shown as stored, as the editors show them.
    const ordered_json countries = DumpJson("countries");
    // 60000 and 65535 need all 16 bits: read as signed they would come out as -5536 and -1. In the
    // same way 200 in a signed byte would be -56.
    EXPECT_EQ(countries[41]["Defence"], 60000);
    EXPECT_EQ(countries[2]["Food"], 65535);
    EXPECT_EQ(DumpJson("generals")[201]["Loyalty"], 200);
    EXPECT_EQ(DumpJson("countries"), countries) << "--table countries is the default";
    // Here the --table option is really left out, and the result has to be the countries.
    EXPECT_EQ(ordered_json::parse(RunCommand({"dump", Save}).Out), countries);
}

TEST_F(QfSave, DumpIsTheSameWhateverLiesPastTheTables)
{
    const ordered_json countries = DumpJson("countries"), generals = DumpJson("generals");
    // Ends exactly where the tables end, so it is the shortest file that still holds every record.
    std::vector<uint8_t> cut(Original.begin(), Original.begin() + TablesEnd());
    std::vector<uint8_t> grown = Original;
    // Grows the file from 600000 to 4194304 bytes and fills the new part with a value other than
    // zero, so that anything read from there would show.
    grown.resize(4 << 20, 0x5A);
    for (const std::vector<uint8_t>* bytes : {&cut, &grown}) {
        testfiles::WriteBytes(Save, *bytes);
        EXPECT_EQ(DumpJson("countries"), countries) << bytes->size();
        EXPECT_EQ(DumpJson("generals"), generals) << bytes->size();
    }
}

TEST_F(QfSave, DumpCsvHasAHeaderAndOneRowPerRecord)
{
    // --headers ja heads the columns as the windows and the grid do; the rows stay the same.
    const struct {
        // No option at all and an explicit "en" have to give the same English headings. Only "ja"
        // switches to the labels.
        std::vector<std::string> options;
        bool labels;
    } headings[] = {{{}, false}, {{"--headers", "en"}, false}, {{"--headers", "ja"}, true}};
    for (const auto& h : headings)
        for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
            // The whole expected text is built from the table definitions, so a field added to a
            // table is covered without a change here. The names go in without quotes, which holds
            // only as long as no fixture name has a comma, a quote or a line break.
            std::string expected = h.labels ? "番号,名前" : "index,name";
            for (const TFieldDef& f : table->Fields)
                expected += std::string(",") + (h.labels ? f.Label : f.Field);
            // CSV has no arrays, so the pair that JSON gives under one key becomes two numbered
            // columns.
            if (table == &GeneralTable)
                expected += h.labels ? ",内政熟練度1,内政熟練度2" : ",Proficiency1,Proficiency2";
            expected += "\n";
            for (int32_t i = 0; i < table->Count; ++i) {
                expected += std::to_string(i) + "," + Names(*table)[static_cast<size_t>(i)].Text;
                for (const TFieldDef& f : table->Fields)
                    expected += "," + std::to_string(FieldValue(*table, i, f));
                // One cell for each of the two bytes, in the order of their offsets, to match the
                // two headings.
                if (table == &GeneralTable)
                    for (int32_t at : {47, 48})
                        expected += "," + std::to_string(
                                              savefixture::PatternByte(table->RecordBase(i) + at));
                expected += "\n";
            }
            std::vector<std::string> args = {
                "dump", Save,      "--format",
                "csv",  "--table", table == &CountryTable ? "countries" : "generals"};
            args.insert(args.end(), h.options.begin(), h.options.end());
            const TRun run = RunCommand(args);
            EXPECT_EQ(run.Code, 0);
            EXPECT_EQ(run.Out, expected) << table->Title << ' ' << h.labels;
        }
    // The same words key a JSON dump.
    const TRun json = RunCommand(
        {"dump", Save, "--table", "generals", "--headers", "ja", "--fields", "忠誠,Proficiency"});
    ASSERT_EQ(json.Code, 0) << json.Err;
    // The request names one column by its Japanese label and the other by its English name, yet
    // both keys come out in Japanese: --headers decides the wording, not the way in which a column
    // was asked for. The number and the name come along although --fields does not list them.
    EXPECT_EQ(ordered_json::parse(json.Out)[3],
              (ordered_json{{"番号", 3},
                            {"名前", "ABC"},
                            {"忠誠", FieldValue(GeneralTable, 3, Field(GeneralTable, "Loyalty"))},
                            {"内政熟練度",
                             {savefixture::PatternByte(GeneralTable.RecordBase(3) + 47),
                              savefixture::PatternByte(GeneralTable.RecordBase(3) + 48)}}}));
}

// Names that a spreadsheet would run as a formula (= + - @), or whose first character it
// would drop or split on (tab, CR, apostrophe), get one apostrophe in front in a CSV cell, and
// import takes exactly that one away: dump and import give the save back byte for byte.
TEST_F(QfSave, CsvGuardsNamesASpreadsheetWouldRunAndImportTakesThemBack)
{
    // The table also holds cases that must not get an apostrophe: a full-width equals sign and an
    // equals sign in the middle of a name. The two names that start with apostrophes show that one
    // is added to those already there, so '' becomes ''' and an import that stripped them all
    // would lose data.
    const struct {
        const TTableDef* table;
        int32_t record;
        std::string field; // the stored bytes, CP932
        // The apostrophe goes in before CSV quoting, so it stands inside the quotes. A name @,x
        // becomes '@,x, and the comma then puts quotes around the whole cell.
        std::string cell;  // the name's CSV cell
    } cases[] = {
        {&CountryTable, 0, "=\x93\xFA\x96\x7B", "'=日本"},
        {&CountryTable, 6, "+\x82\xA0", "'+あ"},
        {&CountryTable, 7, "-1", "'-1"},
        {&CountryTable, 8, "@\x8B\xE0", "'@金"},
        {&CountryTable, 9, "\tX", "'\tX"},
        {&CountryTable, 10, "\rX", "\"'\rX\""},
        {&CountryTable, 11, "'O", "''O"},
        {&CountryTable, 12, "''", "'''"},
        {&CountryTable, 13, "\x81\x81x", "＝x"}, // a full-width = is no formula
        {&CountryTable, 14, "a=b", "a=b"},
        {&GeneralTable, 0, "=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {&GeneralTable, 7, "-\x90\xC2\x96\xD8", "'-青木"},
        {&GeneralTable, 8, "'\x90\xC2", "''青"},
        {&GeneralTable, 9, "@,x", "\"'@,x\""},
    };
    for (const auto& c : cases) {
        // Padded with NUL bytes to the full length of the field, so nothing of the fixture's
        // longer name is left behind the new one. A test name longer than the field would be cut
        // here without notice.
        std::string stored = c.field;
        stored.resize(static_cast<size_t>(c.table->NameLength), '\0');
        // Changes Original itself, so that the comparison after the import at the end is against
        // the save with these names in it.
        std::copy(stored.begin(), stored.end(), Original.begin() + c.table->RecordBase(c.record));
    }
    testfiles::WriteBytes(Save, Original);

    const struct {
        const char* Key;
        const TTableDef* Table;
    } kinds[] = {{"countries", &CountryTable}, {"generals", &GeneralTable}};
    for (const auto& kind : kinds) {
        // One column besides the index and the name is enough here. It also gives every name cell
        // a comma after it, which the search below relies on.
        const TRun csv = RunCommand({"dump", Save, "--table", kind.Key, "--format", "csv",
                                     "--fields", kind.Table->Fields[0].Field});
        ASSERT_EQ(csv.Code, 0) << csv.Err;
        // The line break in front and the comma behind pin the match to a whole cell of the right
        // row. Without the line break, record 1 would also match inside the row of record 11.
        for (const auto& c : cases)
            if (c.table == kind.Table)
                EXPECT_NE(csv.Out.find("\n" + std::to_string(c.record) + "," + c.cell + ","),
                          std::string::npos)
                    << c.cell;
        // JSON runs no formula: its names stay as they are.
        const ordered_json json = DumpJson(kind.Key);
        // The expected name is decoded from the stored bytes, not taken from the CSV cell, so an
        // apostrophe that leaked into the JSON would be noticed.
        for (const auto& c : cases)
            if (c.table == kind.Table)
                EXPECT_EQ(json[static_cast<size_t>(c.record)]["name"], DecodeCP932(c.field))
                    << c.cell;

        // Writes the dump to disk exactly as printed, so the import reads what a user would get by
        // redirecting the output.
        const std::string file = Dir / (std::string(kind.Key) + ".csv");
        testfiles::WriteBytes(file, std::vector<uint8_t>(csv.Out.begin(), csv.Out.end()));
        const TRun back = RunCommand({"import", Save, file});
        EXPECT_EQ(back.Code, 0) << back.Err;
        EXPECT_EQ(back.Err, "");
        // The import compares with what the save holds and finds nothing to change. A guard that
        // was not taken off, or one apostrophe too many removed, would turn up here as a changed
        // name.
        EXPECT_EQ(back.Out, "変更する値はありません。ファイルは書き換えていません。\n");
        EXPECT_EQ(Bytes(), Original);
    }
}

TEST_F(QfSave, DumpFieldsGivesIndexNameAndTheNamedColumnsInTheirOrder)
{
    // Asks for the columns in an order other than the table's and in three ways: a label for the
    // pair, a lower-case name and a label. The header below answers in the order of the request
    // with the English names, since no --headers is given.
    const TRun csv = RunCommand({"dump", Save, "--table", "generals", "--format", "csv", "--fields",
                                 "内政熟練度,navy,忠誠"});
    ASSERT_EQ(csv.Code, 0) << csv.Err;
    // Builds the expected line with the pair first, as in the request. The line break at its end
    // lets the search for the last record match a complete row.
    auto row = [](int32_t i) {
        const int32_t base = GeneralTable.RecordBase(i);
        return std::to_string(i) + "," + Names(GeneralTable)[static_cast<size_t>(i)].Text + "," +
               std::to_string(savefixture::PatternByte(base + 47)) + "," +
               std::to_string(savefixture::PatternByte(base + 48)) + "," +
               std::to_string(FieldValue(GeneralTable, i, Field(GeneralTable, "Navy"))) + "," +
               std::to_string(FieldValue(GeneralTable, i, Field(GeneralTable, "Loyalty"))) + "\n";
    };
    // The inner find gives the end of the header and the outer one the end of the first row, so
    // the cut is the first two lines with their line breaks.
    EXPECT_EQ(csv.Out.substr(0, csv.Out.find('\n', csv.Out.find('\n') + 1) + 1),
              "index,name,Proficiency1,Proficiency2,Navy,Loyalty\n" + row(0));
    // Record 201 is the last general, so this shows that the column choice holds to the end of the
    // table.
    EXPECT_NE(csv.Out.find("\n" + row(201)), std::string::npos);

    const TRun json = RunCommand({"dump", Save, "--fields", "Money"});
    ASSERT_EQ(json.Code, 0) << json.Err;
    const ordered_json records = ordered_json::parse(json.Out);
    // With one column asked for, the object holds that column after index and name and nothing
    // else. The table is the countries, as none is named.
    EXPECT_EQ(records[5],
              (ordered_json{{"index", 5},
                            {"name", "ABC"},
                            {"Money", FieldValue(CountryTable, 5, Field(CountryTable, "Money"))}}));
}

TEST_F(QfSave, DumpBomPutsTheMarkBeforeTheSameText)
{
    for (const char* format : {"csv", "json"}) {
        const TRun plain = RunCommand({"dump", Save, "--format", format});
        const TRun marked = RunCommand({"dump", Save, "--format", format, "--bom"});
        ASSERT_EQ(marked.Code, 0) << marked.Err;
        // The three bytes are the UTF-8 byte order mark. Comparing with the plain dump shows two
        // things at once: the mark is there once, at the start, and the text after it is
        // unchanged.
        EXPECT_EQ(marked.Out, "\xEF\xBB\xBF" + plain.Out) << format;
    }
}

TEST_F(QfSave, NamesThatNeedQuotingOrDoNotDecodeStayIntactInJsonAndCsv)
{
    const struct {
        int32_t record;
        // Built with an explicit length of 8, because a plain literal would end at its first NUL
        // and leave bytes of the old name in the field.
        std::string field; // the eight stored bytes
        std::string name;  // as decoded
        // CSV doubles a quote inside a quoted cell, so A,"B is written as "A,""B". A line break
        // inside a name also forces quotes, and the row then spans two lines of the file.
        std::string csv;   // the name's CSV cell
    } cases[] = {
        {0, std::string("A,\"B\0\0\0\0", 8), "A,\"B", "\"A,\"\"B\""},
        {6, std::string("X\nY\0\0\0\0\0", 8), "X\nY", "\"X\nY\""},
        {7, std::string("\x82\0\0\0\0\0\0\0", 8), "\xEF\xBF\xBD",
         "\xEF\xBF\xBD"},                                              // a lead byte alone
        {8, std::string("\x95\x5C\x5C\0\0\0\0\0", 8), "表\\", "表\\"}, // 0x5C as trail and alone
    };
    // Each case gives exactly eight bytes, so the name field is replaced in full and the bytes
    // after it are not touched. The case with two 0x5C bytes shows that decoding goes by
    // characters: the first belongs to 表, and only the second is a backslash.
    for (const auto& c : cases)
        std::copy(c.field.begin(), c.field.end(),
                  Original.begin() + CountryTable.RecordBase(c.record));
    testfiles::WriteBytes(Save, Original);

    const ordered_json records = DumpJson("countries");
    // Also covers the spelling with an equals sign, where the other tests give the value as a
    // separate argument.
    const TRun csv = RunCommand({"dump", Save, "--format=csv"});
    for (const auto& c : cases) {
        EXPECT_EQ(records[static_cast<size_t>(c.record)]["name"], c.name) << c.record;
        // Takes in the first field after the name, so a cell that ended too early or ran on would
        // push the number out of place and the search would fail.
        const std::string row =
            std::to_string(c.record) + "," + c.csv + "," +
            std::to_string(FieldValue(CountryTable, c.record, CountryTable.Fields[0])) + ",";
        EXPECT_NE(csv.Out.find("\n" + row), std::string::npos) << row;
    }
}

TEST_F(QfSave, SetChangesOnlyTheNamedFieldsAndBacksUpTheFileAsItWas)
{
    const int32_t base = CountryTable.RecordBase(5);
    const ordered_json before = DumpJson("countries");
    // Two fields in one command, one of two bytes and one of a single byte, so both widths are
    // seen in the byte comparison below.
    const TRun run = RunCommand({"set", Save, "countries", "5", "Money=50000", "Iron=77"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // The changes are listed in the order of the assignments as old value, arrow, new value. The
    // line that reports the write comes last.
    EXPECT_EQ(run.Out,
              "国 5 ABC Money: " +
                  std::to_string(FieldValue(CountryTable, 5, Field(CountryTable, "Money"))) +
                  " -> 50000\n国 5 ABC Iron: " +
                  std::to_string(FieldValue(CountryTable, 5, Field(CountryTable, "Iron"))) +
                  " -> 77\nデータを書き換えました。\n");

    // Starts from the whole dump taken before the write and changes two entries, so a change in
    // some other record would fail the comparison as well.
    ordered_json expected = before;
    expected[5]["Money"] = 50000;
    expected[5]["Iron"] = 77;
    EXPECT_EQ(DumpJson("countries"), expected);
    // Money takes the two bytes at offset 25 and Iron the one at 63. This also depends on the
    // fixture holding other bytes there, since a byte that already had its new value would not be
    // in the set.
    EXPECT_EQ(DifferingPositions(Original, Bytes()),
              (std::set<int32_t>{base + 25, base + 26, base + 63}));
    // 50000 is 0xC350, so 0x50 is stored first and 0xC3 after it.
    EXPECT_EQ(Bytes()[base + 25], 0x50) << "50000 little-endian";
    EXPECT_EQ(Bytes()[base + 26], 0xC3);
    // The backup is the file as it was before the write, in full, not a record of the changed
    // fields.
    EXPECT_EQ(testfiles::ReadBytes(BackUp), Original);
    EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"User1.BAK", "User1.qf"}))
        << "no temporary file left";

    // The next write replaces the backup with the file as the first write left it.
    const std::vector<uint8_t> afterFirst = Bytes();
    const int32_t general = GeneralTable.RecordBase(1);
    // Picks the record by its name this time, and joins an ordinary assignment with the option
    // that raises both proficiency bytes to 255. The pair shows up as a single change line with
    // two values on each side.
    const TRun second =
        RunCommand({"set", Save, "generals", "能登十兵衛", "Loyalty=100", "--max-proficiency"});
    EXPECT_EQ(second.Code, 0) << second.Err;
    EXPECT_EQ(second.Out,
              "将軍 1 能登十兵衛 Loyalty: " +
                  std::to_string(FieldValue(GeneralTable, 1, Field(GeneralTable, "Loyalty"))) +
                  " -> 100\n将軍 1 能登十兵衛 Proficiency: " +
                  std::to_string(savefixture::PatternByte(general + 47)) + " " +
                  std::to_string(savefixture::PatternByte(general + 48)) +
                  " -> 255 255\nデータを書き換えました。\n");
    EXPECT_EQ(testfiles::ReadBytes(BackUp), afterFirst);
    const std::vector<uint8_t> afterSecond = Bytes();
    // Loyalty is the byte at offset 39. Together with the pair at 47 and 48 these are the only
    // bytes that may differ between the two writes.
    EXPECT_EQ(DifferingPositions(afterFirst, afterSecond),
              (std::set<int32_t>{general + 39, general + 47, general + 48}));
    EXPECT_EQ(afterSecond[general + 39], 100);
    EXPECT_EQ(afterSecond[general + 47], 255);
    EXPECT_EQ(afterSecond[general + 48], 255);
}

TEST_F(QfSave, SetTakesEveryFieldUpToItsMaximumAndRefusesOneMoreWithTheEditorsMessage)
{
    for (const TTableDef* table : {&CountryTable, &GeneralTable}) {
        const std::string key = table == &CountryTable ? "countries" : "generals";
        testfiles::WriteBytes(Save, Original);
        // The run for the first table ends with a write that succeeds and leaves a backup. It has
        // to go, or the folder check for the second table would find it.
        std::filesystem::remove(BackUp);
        // The three commands start as copies of the same beginning and then get one assignment for
        // each field. The comma order matters: tooHigh has to be initialised before the others
        // copy it.
        std::vector<std::string> tooHigh = {"set", Save, key, "0"}, negative = tooHigh,
                                 highest = tooHigh;
        std::string expectedErr;
        // All fields go into one command, so the error text has to name each of them, in the order
        // of the table. One above the maximum is the nearest value to be refused: for Iron, whose
        // range ends at 255, that is 256.
        for (const TFieldDef& f : table->Fields) {
            tooHigh.push_back(std::string(f.Field) + "=" + std::to_string(f.Max + 1));
            negative.push_back(std::string(f.Field) + "=-1");
            highest.push_back(std::string(f.Field) + "=" + std::to_string(f.Max));
            expectedErr += "qfsave: " + std::string(f.Field) + ": " + RangeMessage(f) + "\n";
        }
        expectedErr += "qfsave: ファイルは書き換えていません。\n";
        // Both commands expect the same text, because the message gives the allowed range and not
        // the value that was entered.
        for (const auto& args : {tooHigh, negative}) {
            const TRun run = RunCommand(args);
            EXPECT_EQ(run.Code, 1) << key;
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, expectedErr);
            EXPECT_EQ(DifferingPositions(Original, Bytes()), std::set<int32_t>{});
            EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"User1.qf"}) << "no backup either";
        }
        // The same save takes every maximum in a single write after it has refused the two
        // commands above.
        const TRun run = RunCommand(highest);
        EXPECT_EQ(run.Code, 0) << run.Err;
        const ordered_json record = DumpJson(key)[0];
        for (const TFieldDef& f : table->Fields)
            EXPECT_EQ(record[f.Field], f.Max) << f.Field;
    }
}

TEST_F(QfSave, SetConvertsAsTheEditBoxesDoAndWritesNothingUnlessEveryValuePasses)
{
    // Two kinds of refusal are told apart: text that is no integer, and an integer outside the
    // range. 2147483648 is one more than a signed 32-bit number can hold and counts as no integer,
    // while $FFFFFFFF fits as a bit pattern, becomes -1 and fails the range. Full-width digits and
    // minus signs are read as numbers, so －１ fails by its range and not by its spelling.
    const struct {
        std::vector<std::string> assignments;
        // One message for each assignment that fails, in the order given. An assignment that is
        // fine, such as ヒスイ=1, gets no message, though its value is not written either.
        std::vector<std::string> errors;
    } refused[] = {
        {{"Money=50001"}, {"Money: 値が無効です。有効値は（0～50000）です。"}},
        {{"Scale=-1"}, {"Scale: 値が無効です。有効値は（0～9）です。"}},
        {{"Iron=abc"}, {"Iron: 'abc' は整数ではありません"}},
        {{"Iron="}, {"Iron: '' は整数ではありません"}},
        {{"Iron= 1 2 "}, {"Iron: '1 2' は整数ではありません"}},
        {{"Iron=１２ｘ"}, {"Iron: '１２ｘ' は整数ではありません"}},
        {{"Iron=＋１２"}, {"Iron: '＋１２' は整数ではありません"}}, // a full-width plus stays text
        {{"Iron=１２　"},
         {"Iron: '１２　' は整数ではありません"}}, // and so does a full-width blank
        {{"Scale=－１"}, {"Scale: 値が無効です。有効値は（0～9）です。"}},
        {{"Scale=−１"}, {"Scale: 値が無効です。有効値は（0～9）です。"}},
        // Each field is named as the player wrote it.
        {{"金銭=５００００１"}, {"金銭: 値が無効です。有効値は（0～50000）です。"}},
        {{"money=x"}, {"money: 'x' は整数ではありません"}},
        {{"ヒスイ=1", "鉄=５ｘ", "scale=10"},
         {"鉄: '５ｘ' は整数ではありません", "scale: 値が無効です。有効値は（0～9）です。"}},
        {{"Money=2147483648"}, {"Money: '2147483648' は整数ではありません"}},
        {{"Iron=$FFFFFFFF"},
         {"Iron: 値が無効です。有効値は（0～255）です。"}}, // -1 as a 32-bit pattern
        {{"Money=100", "Iron=300", "Scale=x"},
         {"Iron: 値が無効です。有効値は（0～255）です。", "Scale: 'x' は整数ではありません"}},
    };
    // No reset is needed between these cases, because a refused command must leave both the save
    // and the folder as they were.
    for (const auto& c : refused) {
        std::vector<std::string> args = {"set", Save, "countries", "5"};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        std::string expectedErr;
        for (const std::string& e : c.errors)
            expectedErr += "qfsave: " + e + "\n";
        const TRun run = RunCommand(args);
        // Exit code 1 marks a value that was refused, unlike the 2 for a record that cannot be
        // found.
        EXPECT_EQ(run.Code, 1) << c.assignments[0];
        EXPECT_EQ(run.Err, expectedErr + "qfsave: ファイルは書き換えていません。\n");
        EXPECT_EQ(DifferingPositions(Original, Bytes()), std::set<int32_t>{}) << c.assignments[0];
        EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"User1.qf"});
    }

    // Hexadecimal may start with $, 0x or X, so X10 is 16. Blanks, tabs and line breaks around the
    // number are dropped. Half-width and full-width digits may be mixed, so 1２3 is 123 and $１F is
    // 31.
    const struct {
        std::string assignment;
        uint8_t stored;
    } accepted[] = {
        {"Iron=$FF", 255}, {"Iron=0x1f", 31}, {"Iron=X10", 16},   {"Iron= +42 ", 42},
        {"Iron=\t7\n", 7}, {"Iron=-0", 0},    {"Iron=１２", 12},  {"鉄=２５５", 255},
        {"Iron=－０", 0},  {"Iron=−０", 0},   {"Iron= ０７ ", 7}, {"Iron=1２3", 123},
        {"Iron=$１F", 31},
    };
    // The save is not put back between cases, so each one starts from the value that the last one
    // stored. The second zero in a row then has nothing to change and still has to end with code
    // 0.
    for (const auto& c : accepted) {
        const TRun run = RunCommand({"set", Save, "countries", "5", c.assignment});
        EXPECT_EQ(run.Code, 0) << c.assignment << run.Err;
        EXPECT_EQ(Bytes()[CountryTable.RecordBase(5) + 63], c.stored) << c.assignment;
    }
}

TEST_F(QfSave, SetFindsARecordByIndexOrByItsUniqueDecodedName)
{
    // A record given in digits is an index in decimal: 041 is 41, and not 33 as it would be in
    // octal. The names cover double-byte characters, a roman numeral character and a middle dot.
    const struct {
        const char* table;
        std::string record;
        int32_t index;
    } found[] = {
        {"countries", "5", 5},
        {"countries", "041", 41},
        {"countries", "ABC", 5},
        {"countries", "表川国", 1},
        {"generals", "能登十兵衛", 1},
        {"generals", "ヨハンⅣ世", 2},
        {"generals", "ソフィア・ローザ", 5},
        {"generals", "青木一郎", 6},
    };
    for (const auto& c : found) {
        testfiles::WriteBytes(Save, Original);
        const TTableDef& table = std::string(c.table) == "countries" ? CountryTable : GeneralTable;
        const TFieldDef& field = table.Fields.back();
        // Always gives a value that is in range and differs from the stored one, since an equal
        // value would write nothing. With a maximum of 255, a stored 255 gives 256 % 256 = 0 and a
        // stored 7 gives 8.
        const int32_t value = (FieldValue(table, c.index, field) + 1) % (field.Max + 1);
        const TRun run = RunCommand({"set", Save, c.table, c.record,
                                     std::string(field.Field) + "=" + std::to_string(value)});
        EXPECT_EQ(run.Code, 0) << c.record << run.Err;
        // Exactly one position is expected, so the table's last field must be one whose change
        // shows in a single byte.
        EXPECT_EQ(DifferingPositions(Original, Bytes()),
                  std::set<int32_t>{table.RecordBase(c.index) + field.Offset})
            << c.record;
    }

    // A number past the last record is reported as out of range even if it does not fit in 32
    // bits, and is quoted as typed. -1 is not made of digits alone, so it is looked up as a name.
    // A name that two records share is refused with both their numbers instead of taking the
    // first.
    const struct {
        std::string record;
        std::string error;
    } refused[] = {
        {"42", "qfsave: 記録番号 42 は範囲外です（0～41）\n"},
        {"99999999999", "qfsave: 記録番号 99999999999 は範囲外です（0～41）\n"},
        {"東河国", "qfsave: 名前が 東河国 の記録は複数あります（2, 15）。番号で指定してください\n"},
        {"日本", "qfsave: 国データに名前が 日本 の記録はありません\n"},
        {"-1", "qfsave: 国データに名前が -1 の記録はありません\n"},
    };
    testfiles::WriteBytes(Save, Original);
    for (const auto& c : refused) {
        const TRun run = RunCommand({"set", Save, "countries", c.record, "Iron=1"});
        // Code 2, because the command line does not name one record. It never gets as far as
        // judging the value.
        EXPECT_EQ(run.Code, 2) << c.record;
        EXPECT_EQ(run.Err, c.error);
        EXPECT_EQ(DifferingPositions(Original, Bytes()), std::set<int32_t>{});
    }
}

TEST_F(QfSave, SetTakesFieldsByTheirNameInAnyCaseOrByTheLabelOfTheirWindow)
{
    // The assigned values are all below 256, so the number itself lands in the low byte and a
    // two-byte field gets a zero in its high byte.
    const struct {
        const char* table;
        const char* word;
        const char* field;
    } cases[] = {
        {"countries", "money=123", "Money"}, {"countries", "MONEY=123", "Money"},
        {"countries", "金銭=123", "Money"},  {"countries", "ヒスイ=123", "Jade"},
        {"countries", "金=123", "Gold"},     {"countries", "oliveoil=123", "OliveOil"},
        {"generals", "忠誠=99", "Loyalty"},  {"generals", "navy=4", "Navy"},
        {"generals", "水軍=4", "Navy"},
    };
    for (const auto& c : cases) {
        // Put back for every case, so that the positions found belong to this one assignment.
        testfiles::WriteBytes(Save, Original);
        const TTableDef& table = std::string(c.table) == "countries" ? CountryTable : GeneralTable;
        const TRun run = RunCommand({"set", Save, c.table, "0", c.word});
        ASSERT_EQ(run.Code, 0) << c.word << run.Err;
        const TFieldDef& f = Field(table, c.field);
        const int32_t at = table.RecordBase(0) + f.Offset;
        // The low byte is expected to change in every case. The high byte of a 16-bit field counts
        // only if the fixture had something other than zero there, because writing zero over zero
        // is no difference.
        std::set<int32_t> expected = {at};
        if (f.Bits == 16 && Original[static_cast<size_t>(at + 1)] != 0)
            expected.insert(at + 1);
        EXPECT_EQ(DifferingPositions(Original, Bytes()), expected) << c.word;
        // Takes the number from behind the equals sign: in money=123 the sign is at 5 and the text
        // from 6 on is 123. The label may be multi-byte, which does not matter as the search goes
        // by bytes.
        EXPECT_EQ(Bytes()[static_cast<size_t>(at)],
                  std::stoi(std::string(c.word).substr(std::string(c.word).find('=') + 1)))
            << c.word;
    }
}

// --all and --records change the same fields of many records in one write: one backup of the
// file as it was, every other byte kept.
// --dry-run prints the change set the write would apply, one line for each field whose value
// would differ from the file (a value the file already holds is none), and touches nothing.
TEST_F(QfSave, SetDryRunPrintsTheChangeSetAndWritesNothing)
{
    const int32_t general = GeneralTable.RecordBase(1);
    const int32_t loyalty = FieldValue(GeneralTable, 1, Field(GeneralTable, "Loyalty"));
    const int32_t merit = FieldValue(GeneralTable, 1, Field(GeneralTable, "Merit"));
    // Loyalty gets a value that surely differs, 99 when the save already holds 100. Merit is given
    // the value it has and so must be missing from the output.
    const TRun run = RunCommand(
        {"set", Save, "generals", "1", "Loyalty=" + std::to_string(loyalty == 100 ? 99 : 100),
         "Merit=" + std::to_string(merit), "--max-proficiency", "--dry-run"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, "将軍 1 能登十兵衛 Loyalty: " + std::to_string(loyalty) + " -> " +
                           std::to_string(loyalty == 100 ? 99 : 100) +
                           "\n将軍 1 能登十兵衛 Proficiency: " +
                           std::to_string(savefixture::PatternByte(general + 47)) + " " +
                           std::to_string(savefixture::PatternByte(general + 48)) +
                           " -> 255 255\n--dry-run のため、ファイルは書き換えていません。\n");
    EXPECT_EQ(Bytes(), Original);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"User1.qf"}) << "a dry run made a backup";
    // Looks at the data folder itself, so even an empty history folder made on the way would fail
    // the test.
    EXPECT_TRUE(std::filesystem::is_empty(Data.Path())) << "a dry run kept a version";
}

// Every file below root with its bytes and modification time: what a write would touch.
std::map<std::string, std::pair<std::vector<uint8_t>, int64_t>> FilesBelow(const std::string& root)
{
    // Keyed by path, so comparing two of these maps also finds files that were added or removed.
    std::map<std::string, std::pair<std::vector<uint8_t>, int64_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are passed over, so their own modification times are not compared. A file
        // created inside one is still found through its path.
        if (!entry.is_regular_file())
            continue;
        struct stat st;
        // An exception and not an ASSERT, as the function returns a value. The test framework
        // reports it as a failure of the running test.
        if (stat(entry.path().c_str(), &st) != 0)
            throw std::runtime_error("cannot stat " + entry.path().string());
        // The time is folded into one count of nanoseconds, so 2 s and 5 ns give 2000000005. It is
        // what reveals a file rewritten with the very same bytes.
        files[entry.path().string()] = {testfiles::ReadBytes(entry.path().string()),
                                        int64_t{st.st_mtim.tv_sec} * 1000000000 +
                                            st.st_mtim.tv_nsec};
    }
    return files;
}

// A set whose values the save holds already changes no byte: it writes nothing at all (no
// save, no .BAK, no version, an earlier .BAK and history left as they were) and says so.
TEST_F(QfSave, SetOfTheValuesTheSaveHoldsWritesNothingAndSaysSo)
{
    // Read from the fixture and not typed in, so the assignments stay without effect if the
    // fixture's values change.
    const std::string money =
        std::to_string(FieldValue(CountryTable, 5, Field(CountryTable, "Money")));
    const std::string loyalty =
        std::to_string(FieldValue(GeneralTable, 1, Field(GeneralTable, "Loyalty")));
    const std::string merit =
        std::to_string(FieldValue(GeneralTable, 1, Field(GeneralTable, "Merit")));
    struct TCase {
        const char* what;
        std::vector<std::string> before; // a write that goes through first
        std::vector<std::string> again;
    } cases[] = {
        {"one field", {}, {"countries", "5", "Money=" + money}},
        {"two fields by label", {}, {"generals", "1", "忠誠=" + loyalty, "勲功=" + merit}},
        {"the proficiency already at its maximum, behind an earlier write",
         {"generals", "1", "--max-proficiency"},
         {"generals", "1", "--max-proficiency"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes the original save back for this case. The backup and the history outlive that
        // call, so the next lines clear them.
        SetUp();
        fs::remove(BackUp);
        fs::remove_all(Data.Path());
        // The folder was removed along with its contents and is needed again: the directory walk
        // that takes the snapshot throws if its root does not exist.
        fs::create_directories(Data.Path());
        // This write leaves a backup and a version in place, so the case can show that a command
        // without effect does not renew them either.
        if (!c.before.empty()) {
            std::vector<std::string> args = {"set", Save};
            args.insert(args.end(), c.before.begin(), c.before.end());
            const TRun first = RunCommand(args);
            ASSERT_EQ(first.Code, 0) << first.Err;
            ASSERT_TRUE(fs::exists(BackUp));
        }
        // Both snapshots are taken after the preparing write and right before the command under
        // test.
        const auto saves = FilesBelow(Dir.Path());
        const auto history = FilesBelow(Data.Path());
        std::vector<std::string> args = {"set", Save};
        args.insert(args.end(), c.again.begin(), c.again.end());
        const TRun run = RunCommand(args);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out, "変更する値はありません。ファイルは書き換えていません。\n");
        EXPECT_TRUE(FilesBelow(Dir.Path()) == saves) << "the save's folder was written";
        EXPECT_TRUE(FilesBelow(Data.Path()) == history) << "the history was written";
        // One entry is the save alone, two are the save and the backup from the preparing write. A
        // leftover temporary file would raise the count.
        EXPECT_EQ(Dir.Entries().size(), c.before.empty() ? 1u : 2u);
    }
}

TEST_F(QfSave, SetOfManyRecordsWritesOnceAndTouchesOnlyTheirFields)
{
    const struct {
        const char* table;
        std::vector<std::string> selection;
        // Empty stands for every record of the table, filled in below for --all.
        std::vector<int32_t> records;
        std::string assignment;
        const char* field;
        int32_t value;
    } cases[] = {
        {"countries", {"--all"}, {}, "金銭=50000", "Money", 50000},
        {"generals", {"--all"}, {}, "loyalty=100", "Loyalty", 100},
        {"generals", {"--records", "12,0-2,5-5,1"}, {0, 1, 2, 5, 12}, "Navy=5", "Navy", 5},
    };
    for (const auto& c : cases) {
        testfiles::WriteBytes(Save, Original);
        std::filesystem::remove(BackUp);
        const TTableDef& table = std::string(c.table) == "countries" ? CountryTable : GeneralTable;
        // The selection 12,0-2,5-5,1 names record 1 twice and is out of order. The expected
        // records are 0, 1, 2, 5 and 12, each once and ascending, and the lines of the output
        // follow that order.
        std::vector<int32_t> records = c.records;
        if (records.empty())
            for (int32_t i = 0; i < table.Count; ++i)
                records.push_back(i);
        std::vector<std::string> args = {"set", Save, c.table};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        args.push_back(c.assignment);
        const TRun run = RunCommand(args);
        ASSERT_EQ(run.Code, 0) << c.assignment << run.Err;

        const TFieldDef& f = Field(table, c.field);
        std::set<int32_t> expected;
        std::string lines;
        for (int32_t r : records) {
            const int32_t at = table.RecordBase(r) + f.Offset;
            // Compares byte by byte, low byte first. For 50000 that is 0x50 and then 0xC3, and a
            // record that already holds one of the two adds only the other.
            for (int32_t b = 0; b < f.Bits / 8; ++b)
                if (Original[static_cast<size_t>(at + b)] != ((c.value >> (8 * b)) & 0xFF))
                    expected.insert(at + b);
            // The line depends on the whole value, whatever number of its bytes changed. It gives
            // the English field name even when the assignment used the label, unlike the refusal
            // messages, which repeat the player's word.
            if (FieldValue(table, r, f) != c.value)
                lines += std::string(std::string(c.table) == "countries" ? "国 " : "将軍 ") +
                         std::to_string(r) + " " + Names(table)[static_cast<size_t>(r)].Text + " " +
                         c.field + ": " + std::to_string(FieldValue(table, r, f)) + " -> " +
                         std::to_string(c.value) + "\n";
        }
        EXPECT_EQ(DifferingPositions(Original, Bytes()), expected) << c.assignment;
        EXPECT_EQ(run.Out, lines + "データを書き換えました。\n");
        // Shows that there was one write: with a write for each record the backup would hold a
        // state from halfway.
        EXPECT_EQ(testfiles::ReadBytes(BackUp), Original);
    }

    // One refused value leaves every record as it was.
    testfiles::WriteBytes(Save, Original);
    std::filesystem::remove(BackUp);
    // Money=1 would be fine for every country, and only Iron=256 is past its limit. Neither may
    // reach the file.
    const TRun refused = RunCommand({"set", Save, "countries", "--all", "Money=1", "Iron=256"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(DifferingPositions(Original, Bytes()), std::set<int32_t>{});
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"User1.qf"});
}

// Without its backup the player's only copy of the state before is gone: set and import write
// nothing unless told --no-bak, which makes none at all, and say so; --no-backup, the earlier
// spelling that scripts may use, does the same.
TEST_F(QfSave, SetAndImportWriteNothingWhenTheirBackupFailsUnlessToldToWriteWithoutOne)
{
    // The backup's name is taken by a folder, so the copy fails.
    std::filesystem::create_directory(BackUp);
    const std::string csv = Dir / "countries.csv";
    // Scale is a single byte at offset 22, so comparing one position tells whether a write took
    // place.
    const int32_t scale = CountryTable.RecordBase(0) + 22;
    uint8_t value = 9; // each write a new value, so that each one shows
    for (const char* command : {"set", "import"}) {
        for (const char* option : {"--no-bak", "--no-backup"}) {
            SCOPED_TRACE(std::string(command) + " " + option);
            // If the save already held this value, the command would have nothing to write and
            // would never try to make a backup, so the refusal below could not be seen.
            ASSERT_NE(Bytes()[scale], value);
            const std::string scaleIs = "Scale=" + std::to_string(value);
            // The smallest import there is: a header with the index and one field, and one row.
            // The file is written anew in each round, as the value changes.
            const std::string rows = "index,Scale\n0," + std::to_string(value) + "\n";
            testfiles::WriteBytes(csv, std::vector<uint8_t>(rows.begin(), rows.end()));
            const std::vector<std::string> args =
                std::string(command) == "set"
                    ? std::vector<std::string>{"set", Save, "countries", "0", scaleIs}
                    : std::vector<std::string>{"import", Save, csv};
            // Taken in each round, because the rounds before have already changed the save.
            const std::vector<uint8_t> before = Bytes();
            const TRun refused = RunCommand(args);
            EXPECT_EQ(refused.Code, 3);
            EXPECT_EQ(refused.Err,
                      "qfsave: バックアップ処理でエラーが発生しました。（フォルダーです）\n"
                      "qfsave: バックアップを作れなかったので、ファイルは書き換えていません"
                      "（--no-bak を付ければバックアップなしで書き込みます）。\n");
            EXPECT_EQ(refused.Out, "");
            EXPECT_EQ(Bytes(), before);

            // The same command as the refused one with just the option added, so the option alone
            // accounts for the different result.
            std::vector<std::string> told = args;
            told.push_back(option);
            const TRun written = RunCommand(told);
            EXPECT_EQ(written.Code, 0) << written.Err;
            EXPECT_EQ(written.Err, "");
            EXPECT_EQ(Bytes()[scale], value);
            // Without a backup means that nothing was placed in the folder that blocks its name,
            // and that the folder was not replaced.
            EXPECT_TRUE(std::filesystem::is_empty(BackUp));
            // Scale runs through 9, 8, 7 and 6 in the four rounds, all within its range of 0 to 9.
            --value;
        }
    }
}

// Another writer's flock on the save: set waits, says so after a second, and at the end of its
// wait gives up with exit code 3 and nothing written; a writer that lets go in time is waited for.
TEST_F(QfSave, SetWaitsForAnotherWriterAndSaysSo)
{
    // The notice gives the longest wait in whole seconds, so the limit of 1500 ms below is
    // announced as 1.
    const auto waiting = [&](int seconds) {
        return "qfsave: ファイル " + Save +
               " はほかのプログラムが書き込み中です。終わるのを待っています（最長 " +
               std::to_string(seconds) + " 秒）。\n";
    };
    const std::string busy =
        "qfsave: ファイル " + Save +
        " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。\n";
    qfsave::TRunSettings shortWait;
    // Longer than the second after which the notice appears, so that both the notice and the final
    // refusal are printed, and still short enough for a test.
    shortWait.LockTimeoutMs = 1500;
    // A flock belongs to one opening of a file. This separate open therefore blocks the command's
    // own attempt even though both run in the same process.
    int other = open(Save.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes the test fail at once instead of hanging if the lock cannot be had.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    const TRun refused = RunCommand({"set", Save, "countries", "0", "Scale=9"}, shortWait);
    EXPECT_EQ(refused.Code, 3);
    // The two messages come in this order: first that it is waiting, then that it has given up.
    EXPECT_EQ(refused.Err, waiting(1) + busy);
    EXPECT_EQ(Bytes(), Original);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"User1.qf"});

    std::thread release([&] {
        // Longer than the second before the notice and far shorter than the default wait of 10
        // seconds, so the command both prints the notice and gets its turn.
        usleep(1200 * 1000);
        // Closing the only descriptor of that opening lets go of the lock. Nothing else in the
        // test unlocks it.
        close(other);
    });
    const TRun written = RunCommand({"set", Save, "countries", "0", "Scale=9"});
    // A thread that is still joinable when it is destroyed ends the whole program, so it is joined
    // before the results are looked at.
    release.join();
    EXPECT_EQ(written.Code, 0) << written.Err;
    // The notice is kept although the write went through. The 10 is the default limit, as this run
    // passes no settings.
    EXPECT_EQ(written.Err, waiting(10));
    EXPECT_EQ(Bytes()[CountryTable.RecordBase(0) + 22], 9);
}

TEST_F(QfSave, DiffOfASaveWithItselfFindsNothing)
{
    // The line with the count is printed even when it is 0, and the exit code then tells a script
    // that the files agree.
    const TRun run = RunCommand({"diff", Save, Save});
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Out, "名前と項目以外で異なるバイト数: 0\n");
    EXPECT_EQ(run.Err, "");
}

TEST_F(QfSave, DiffNamesEachChangedFieldAndCountsTheOtherBytes)
{
    std::vector<uint8_t> edited = Original;
    const int32_t country0 = CountryTable.RecordBase(0), country2 = CountryTable.RecordBase(2);
    const int32_t country5 = CountryTable.RecordBase(5), general1 = GeneralTable.RecordBase(1);
    edited[country0] = 0x93; // 北 (96 6B) becomes 南 (93 EC)
    edited[country0 + 1] = 0xEC;
    // Food starts at offset 27 and holds 0xFFFF. Clearing its high byte leaves 0x00FF, so the diff
    // has to put both bytes together to show 65535 -> 255.
    edited[country2 + 28] = 0x00; // only the high byte of Food: 65535 -> 255
    edited[country5 + 25] = 0x50; // Money 50000
    edited[country5 + 26] = 0xC3;
    // Both bytes of the pair change, but they are reported on one line and not counted among the
    // other bytes.
    edited[general1 + 47] = 255;
    edited[general1 + 48] = 255;
    // A NUL moved inside a name ("AB\0C" -> "ABC\0") shows the same entry: two other bytes.
    edited[country5 + 2] = 'C';
    edited[country5 + 3] = 0;
    // Bytes no editor knows: before the tables, inside records, at the end of the file.
    for (int32_t pos :
         {0, country0 + 8, GeneralTable.RecordBase(0) + 20, savefixture::SaveSize - 1})
        edited[static_cast<size_t>(pos)] ^= 0xFF;
    // Put in the same folder under another name. The diff reads both files, and the first one
    // stays the fixture save.
    const std::string other = Dir / "User2.qf";
    testfiles::WriteBytes(other, edited);

    // Countries come before generals, with the records ascending and the name ahead of a record's
    // fields. The order of the edits above plays no part.
    const std::string lines =
        "国 0 北原国 Name: 北原国 -> 南原国\n"
        "国 2 東河国 Food: 65535 -> 255\n"
        "国 5 ABC Money: " +
        std::to_string(FieldValue(CountryTable, 5, Field(CountryTable, "Money"))) +
        " -> 50000\n"
        "将軍 1 能登十兵衛 Proficiency: " +
        std::to_string(Original[general1 + 47]) + " " + std::to_string(Original[general1 + 48]) +
        " -> 255 255\n";
    const TRun run = RunCommand({"diff", Save, other});
    EXPECT_EQ(run.Code, 1);
    // The count of 6 is made of the two bytes of the name whose visible text stayed the same and
    // the four flipped ones. The bytes of the renamed country and of the changed values are
    // already accounted for by their lines.
    EXPECT_EQ(run.Out, lines + "名前と項目以外で異なるバイト数: 6\n");

    // Bytes that only the longer file has differ too.
    edited = Original;
    // Nothing within the first 600000 bytes differs here, so the three added bytes are the whole
    // count, and the sizes get a line of their own.
    edited.insert(edited.end(), {1, 2, 3});
    testfiles::WriteBytes(other, edited);
    const TRun longer = RunCommand({"diff", Save, other});
    EXPECT_EQ(longer.Code, 1);
    EXPECT_EQ(longer.Out,
              "ファイルの大きさ: 600000 -> 600003 バイト\n名前と項目以外で異なるバイト数: 3\n");
}

TEST_F(QfSave, RestoreCopiesTheEditorsBackupBackOnlyWhenConfirmed)
{
    // A Shift_JIS name whose last trail byte is a backslash: User1.表 backs up to User1.BAK.
    const std::string save = Dir / "User1.\x95\x5C";
    // The name ends in the byte 0x5C, which must be taken neither as a folder separator nor as
    // part of the extension's end. The backup is looked for under the same name as that of
    // User1.qf.
    testfiles::WriteBytes(save, Original);
    ASSERT_EQ(RunCommand({"set", save, "countries", "5", "Money=50000"}).Code, 0);
    ASSERT_EQ(testfiles::ReadBytes(BackUp), Original);
    const std::vector<uint8_t> edited = testfiles::ReadBytes(save);

    // Without --yes the command explains what it would overwrite and ends with code 0, as this is
    // a preview and not an error.
    const TRun dry = RunCommand({"restore", save});
    EXPECT_EQ(dry.Code, 0);
    EXPECT_EQ(dry.Out,
              save + " を " + BackUp + " で上書きします。実行するには --yes を付けてください。\n");
    EXPECT_EQ(testfiles::ReadBytes(save), edited) << "nothing written without --yes";

    const TRun restored = RunCommand({"restore", save, "--yes"});
    EXPECT_EQ(restored.Code, 0) << restored.Err;
    // The state that the restore replaced went into the history. The newest version has number 1,
    // so the hint to undo names that number.
    EXPECT_EQ(restored.Out, save + " を " + BackUp +
                                " で上書きしました。\n"
                                "戻す前の状態は履歴の 1 番です（取り消すには qfsave restore " +
                                save + " --from 1 --yes）。\n");
    EXPECT_EQ(testfiles::ReadBytes(save), Original);
    // The restore copies the backup and does not use it up or replace it with the edited state.
    EXPECT_EQ(testfiles::ReadBytes(BackUp), Original);
    EXPECT_EQ(RunCommand({"diff", BackUp, save}).Code, 0);
}

TEST_F(QfSave, RestoreRefusesABackupThatIsNoWholeRegularSaveAndChangesNothing)
{
    namespace fs = std::filesystem;
    // The text in err has to match in full, so each obstacle must be told from the others and not
    // just be refused.
    struct Case {
        const char* what;
        std::function<void()> make; // puts something at the backup's name, or nothing
        std::string err;
    };
    const std::string other = Dir / "elsewhere.qf";
    const std::string notAFile =
        "qfsave: バックアップ " + BackUp + " は通常のファイルではありません\n";
    const Case cases[] = {
        {"no backup", [] {},
         "qfsave: ﾌｧｲﾙ " + BackUp +
             " は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"a 5-byte backup",
         [&] {
             testfiles::WriteBytes(BackUp, {1, 2, 3, 4, 5});
         },
         "qfsave: ファイル " + BackUp +
             " は短すぎます。国データには 505743 バイト以上が必要ですが、このファイルは 5 バイトです。\n"},
        {"a backup that is a symlink to a save elsewhere",
         [&] {
             // The target is a complete save, so the link itself is the only reason left for
             // refusing.
             testfiles::WriteBytes(other, Original);
             fs::create_symlink(other, BackUp);
         },
         notAFile},
        {"a folder at the backup's name", [&] { fs::create_directory(BackUp); }, notAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all is needed because one case leaves a folder here. For a symlink it deletes
        // only the link, which is why the target is removed on the next line.
        fs::remove_all(BackUp);
        fs::remove(other);
        c.make();
        // Taken after the obstacle is in place, so that the comparison covers it too: a refused
        // restore must not clear it away.
        const auto entries = Dir.Entries();
        // The preview and the real run must refuse alike. A preview that promised to work and a
        // --yes that then failed would mislead the player.
        for (const bool yes : {false, true}) {
            std::vector<std::string> args = {"restore", Save};
            if (yes)
                args.push_back("--yes");
            const TRun run = RunCommand(args);
            EXPECT_EQ(run.Code, 3);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, c.err);
            EXPECT_EQ(Bytes(), Original);
            EXPECT_EQ(Dir.Entries(), entries);
        }
    }
}

// find on fake prefixes: a native Wine prefix and a Proton one, each with a save, and a prefix
// with none. The finder's own rules are tested with the platform layer.
TEST(QfSaveFind, PrintsOneSavePerLineOrEndsWithCodeThreeWhenThereIsNone)
{
    testfiles::TTempDir home;
    // Copied into a string at once, because the pointer from getenv need not stay valid once the
    // variable is set again. The home folder is put back at the end from this copy.
    const std::string ownHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    // Otherwise a prefix named by the tester's own environment could add saves to the output.
    unsetenv("WINEPREFIX");
    // A prefix with a game folder but no save in it. Finding nothing at all gives code 3 and a
    // message, not an empty success.
    fs::create_directories(home / ".PlayOnLinux/wineprefix/Empty/drive_c/Game");
    const TRun none = RunCommand({"find"});
    EXPECT_EQ(none.Code, 3);
    EXPECT_EQ(none.Out, "");
    EXPECT_NE(none.Err.find("見つかりませんでした"), std::string::npos) << none.Err;

    const std::string wine = home / ".wine/drive_c/Program Files/Game/User1.qf";
    const std::string proton =
        home / ".local/share/Steam/steamapps/compatdata/70/pfx/drive_c/Game/User2.qf";
    for (const std::string& save : {wine, proton}) {
        fs::create_directories(fs::path(save).parent_path());
        testfiles::WriteBytes(save, savefixture::MakeSave());
    }
    const TRun found = RunCommand({"find"});
    EXPECT_EQ(found.Code, 0) << found.Err;
    // The Proton save comes first although it was created second, so the order does not follow
    // creation. The path with blanks is printed as it is, without quotes, one path to a line.
    EXPECT_EQ(found.Out, proton + "\n" + wine + "\n");
    EXPECT_EQ(found.Err, "");

    EXPECT_EQ(RunCommand({"find", "extra"}).Code, 2);
    setenv("HOME", ownHome.c_str(), 1);
}

// "qfsave history" lines, each with the number of values that differ from the save as it is now.
std::string HistoryPattern(const std::vector<int>& differing, bool lastIsFirst = true)
{
    // Builds a regular expression for the whole listing, with the newest version first. Dates and
    // times match any digits because they depend on when the test runs, while the size and the
    // number of differing values have to be exact.
    std::string pattern;
    // The numbers are aligned to the width of the largest one: with 21 versions the width is 2, so
    // the first line starts with a blank before its 1.
    const size_t width = std::to_string(differing.size()).size();
    for (size_t i = 0; i < differing.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // The last line carries the mark for the first version, unless the caller turns that off.
        // The brackets of the mark are full-width characters and so have no meaning in the
        // expression.
        pattern += std::string(width - number.size(), ' ') + number +
                   R"(  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  600000 バイト  今と異なる値 )" +
                   std::to_string(differing[i]) +
                   (lastIsFirst && i + 1 == differing.size() ? "  （最初の版）" : "") + "\n";
    }
    return pattern;
}

TEST_F(QfSave, HistoryListsTheStateBeforeEachWriteNewestFirstAndEachStateOnce)
{
    const TRun none = RunCommand({"history", Save});
    // A save without a history is reported with code 3, and the message names the folder where the
    // history would be.
    EXPECT_EQ(none.Code, 3);
    EXPECT_EQ(none.Out, "");
    EXPECT_EQ(none.Err, "qfsave: " + Save +
                            " の履歴はありません（履歴の場所: " + Data / "qfedit/history" + "）\n");

    // Money and Iron of country 5 start as neither 1, 2 nor 3.
    for (const char* assignment : {"Money=1", "Iron=2", "Iron=2", "Money=3"})
        ASSERT_EQ(RunCommand({"set", Save, "countries", "5", assignment}).Code, 0);
    // The versions are, newest first, Money=1 with Iron=2, then Money=1 with the old Iron, then
    // the original. The save now has Money=3 and Iron=2, so the first differs in Money only and
    // the other two in both values, which gives 1, 2, 2.
    const TRun run = RunCommand({"history", Save});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The second Iron=2 wrote what the first had left: that state is kept once.
    EXPECT_TRUE(std::regex_match(run.Out, std::regex(HistoryPattern({1, 2, 2})))) << run.Out;
    std::vector<THistoryVersion> versions;
    ASSERT_EQ(ListVersions(Save, versions).Message, "");
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(testfiles::ReadBytes(versions[2].Path), Original);
    // The backup and the newest version both hold the state before the last write.
    EXPECT_EQ(testfiles::ReadBytes(BackUp), testfiles::ReadBytes(versions[0].Path));

    // A save that broke (cut short by a crash of the game) still has its history listed.
    std::filesystem::resize_file(Save, 1000);
    const TRun broken = RunCommand({"history", Save});
    EXPECT_EQ(broken.Code, 0) << broken.Err;
    // With a save too short to be read there is nothing to compare with, so each line has a dash
    // where the count would be. The dates and sizes come from the versions and are still shown.
    const std::string unknown =
        R"(\d  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  600000 バイト  今と異なる値 -)";
    EXPECT_TRUE(std::regex_match(
        broken.Out, std::regex(unknown + "\n" + unknown + "\n" + unknown + "  （最初の版）\n")))
        << broken.Out;
}

// The listing counts values, not bytes: versions that differ from the save now in names only, in
// values and names, in nothing, and one that is no save, each read in turn into the same image;
// the .BAK after them, as the grid's 履歴 lists it.
TEST_F(QfSave, HistoryCountsTheValuesEachVersionDiffersInWhateverElseDiffers)
{
    // Sets one byte at an offset inside a record, so a case can change a name, half of a two-byte
    // value or one byte of the proficiency.
    const auto put = [](std::vector<uint8_t>& bytes, const TTableDef& table, int32_t record,
                        int32_t offset, uint8_t value) {
        bytes[static_cast<size_t>(table.RecordBase(record) + offset)] = value;
    };
    std::vector<uint8_t> renamed = Original;
    put(renamed, CountryTable, 5, 0, 0x41);
    put(renamed, GeneralTable, 200, 15, 0x42);
    // Adds three changed values to the renamed state: the high byte of Money, Crafts of the last
    // country, and the second proficiency byte of the last general.
    std::vector<uint8_t> changed = renamed;
    put(changed, CountryTable, 0, Field(CountryTable, "Money").Offset + 1, 0x7F);
    put(changed, CountryTable, 41, Field(CountryTable, "Crafts").Offset, 250);
    put(changed, GeneralTable, 201, 48, 0xEE);
    // Also starts from the renamed state, not from the changed one. It has one value of its own,
    // Iron of country 7, and a flipped last byte of the file, which belongs to no value and must
    // not be counted.
    std::vector<uint8_t> now = renamed;
    put(now, CountryTable, 7, Field(CountryTable, "Iron").Offset, 0xEF);
    now[savefixture::SaveSize - 1] ^= 1;
    std::vector<uint8_t> broken(Original.begin(), Original.begin() + 1000);
    // Oldest first: each is the save on disk when it is kept.
    for (const std::vector<uint8_t>* state : {&Original, &renamed, &broken, &changed, &now}) {
        // The history keeps the file as it is on disk, so each state has to be written there
        // before it is added.
        testfiles::WriteBytes(Save, *state);
        ASSERT_EQ(AddHistoryVersion(Save).Message, "");
    }
    testfiles::WriteBytes(Save, now);
    // Equal to one of the versions on purpose: the backup has to be listed all the same, with the
    // same count of 4.
    testfiles::WriteBytes(BackUp, changed);

    const TRun run = RunCommand({"history", Save});
    EXPECT_EQ(run.Code, 0) << run.Err;
    const std::string when = R"(  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )";
    // Against the save now, the same state differs in 0 values, the changed one in its three plus
    // Iron, so 4, and the short one cannot be compared. The renamed state and the original both
    // differ in Iron alone: the names between them are not counted.
    EXPECT_TRUE(
        std::regex_match(run.Out, std::regex("1" + when + "600000 バイト  今と異なる値 0\n" + "2" +
                                             when + "600000 バイト  今と異なる値 4\n" + "3" + when +
                                             "1000 バイト  今と異なる値 -\n" + "4" + when +
                                             "600000 バイト  今と異なる値 1\n" + "5" + when +
                                             "600000 バイト  今と異なる値 1  （最初の版）\n")))
        << run.Out;

    // The same comparison through the library call, which adds the backup after the versions and
    // so gives six entries. Where the command prints a dash, the count here is -1.
    std::vector<TSaveState> states;
    ASSERT_EQ(ListSaveStates(Save, true, states).Message, "");
    std::vector<int64_t> differing;
    for (const TSaveState& state : states)
        differing.push_back(state.Differing);
    EXPECT_EQ(differing, (std::vector<int64_t>{0, 4, -1, 1, 1, 4}));
    EXPECT_TRUE(states.back().Backup);
}

TEST_F(QfSave, RestoreFromTheFirstVersionGivesTheOriginalBackPastTwentyMoreWritesAndCanBeUndone)
{
    // states[n] is the save after n writes, with the original at 0, so the versions can be
    // compared with known contents below.
    std::vector<std::vector<uint8_t>> states = {Original};
    for (int n = 1; n <= 25; ++n) {
        ASSERT_EQ(RunCommand({"set", Save, "countries", "0", "Iron=" + std::to_string(n)}).Code, 0);
        states.push_back(Bytes());
    }
    // The 25 writes kept 25 states, but 21 are listed: the very first one and the 20 newest. Each
    // differs from the save in Iron alone, so every count is 1.
    const TRun listed = RunCommand({"history", Save});
    EXPECT_TRUE(std::regex_match(listed.Out, std::regex(HistoryPattern(std::vector<int>(21, 1)))))
        << listed.Out;

    const TRun dry = RunCommand({"restore", Save, "--from", "21"});
    std::vector<THistoryVersion> versions;
    // Listed to learn the path of version 21. The numbers shown start at 1 and the list at 0, so
    // it is versions[20].
    ASSERT_EQ(ListVersions(Save, versions).Message, "");
    EXPECT_EQ(dry.Code, 0);
    // The version is named as qfsave history shows it, not by its file in the history.
    EXPECT_TRUE(std::regex_match(
        dry.Out,
        std::regex(Save + R"( を履歴の 21 番（\d{4}-\d\d-\d\d \d\d:\d\d:\d\d）で上書きします。)"
                          "実行するには --yes を付けてください。\n")))
        << dry.Out;
    EXPECT_EQ(dry.Out.find(versions[20].Path), std::string::npos);
    // The run with --from but without --yes has left the last state in place.
    EXPECT_EQ(Bytes(), states[25]);

    const TRun restored = RunCommand({"restore", Save, "--from=21", "--yes"});
    EXPECT_EQ(restored.Code, 0) << restored.Err;
    // The original is still there after more writes than the history keeps of the newer ones,
    // because the first version is not dropped to make room.
    EXPECT_EQ(Bytes(), Original);
    // The state it replaced is now number 1, and the original is still the first.
    EXPECT_TRUE(std::regex_match(RunCommand({"history", Save}).Out,
                                 std::regex(HistoryPattern({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 0}))));
    // Undoes the restore: number 1 is the state that it replaced, which is the one after the 25th
    // write.
    EXPECT_EQ(RunCommand({"restore", Save, "--from", "1", "--yes"}).Code, 0);
    EXPECT_EQ(Bytes(), states[25]);

    // Keeping the state a restore replaces drops the oldest of the newest versions, the very one
    // that number 20 names here: it is read before.
    ASSERT_EQ(ListVersions(Save, versions).Message, "");
    // Read before the restore, because the file of this version is gone afterwards.
    const std::vector<uint8_t> twentieth = testfiles::ReadBytes(versions[19].Path);
    EXPECT_EQ(RunCommand({"restore", Save, "--from", "20", "--yes"}).Code, 0);
    EXPECT_EQ(Bytes(), twentieth);
    // Proves that the case really came about: the version that was restored was dropped by the
    // same command, and its contents had still reached the save.
    EXPECT_FALSE(std::filesystem::exists(versions[19].Path));
}

TEST_F(QfSave, RestoreFromAVersionRefusesNumbersItHasNotAndFilesThatAreNoSave)
{
    // Leaves exactly one version, so 1 is the only number that exists.
    ASSERT_EQ(RunCommand({"set", Save, "countries", "0", "Iron=1"}).Code, 0);
    const std::vector<uint8_t> now = Bytes();
    // A well-formed number that the history lacks gives code 3 and the range on hand. Zero, a
    // negative number, trailing letters, empty text and a number too large are misuse and give
    // code 2, with the text quoted as typed.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{"--from", "2"}, 3, "qfsave: 履歴に 2 番の版はありません（1～1）\n"},
        {{"--from", "0"},
         2,
         "qfsave: --from には qfsave history の番号（1 以上）を指定してください: 0\n"},
        {{"--from", "-1"},
         2,
         "qfsave: --from には qfsave history の番号（1 以上）を指定してください: -1\n"},
        {{"--from", "1x"},
         2,
         "qfsave: --from には qfsave history の番号（1 以上）を指定してください: 1x\n"},
        {{"--from", ""},
         2,
         "qfsave: --from には qfsave history の番号（1 以上）を指定してください: \n"},
        {{"--from", "99999999999"},
         2,
         "qfsave: --from には qfsave history の番号（1 以上）を指定してください: 99999999999\n"},
    };
    for (const auto& c : cases) {
        // --yes is present in every case, so it is the number and not a missing confirmation that
        // stops the write.
        std::vector<std::string> args = {"restore", Save, "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRun run = RunCommand(args);
        EXPECT_EQ(run.Code, c.code) << c.args[0];
        EXPECT_EQ(run.Err, c.err);
        EXPECT_EQ(Bytes(), now);
    }

    // A version cut short is refused as a short .BAK is.
    std::vector<THistoryVersion> versions;
    ASSERT_EQ(ListVersions(Save, versions).Message, "");
    // Cuts the stored version itself, not the save, so the fault is met only when the version is
    // read for the restore.
    std::filesystem::resize_file(versions[0].Path, 1000);
    const TRun run = RunCommand({"restore", Save, "--from", "1", "--yes"});
    EXPECT_EQ(run.Code, 3);
    EXPECT_NE(run.Err.find("は短すぎます"), std::string::npos) << run.Err;
    EXPECT_EQ(Bytes(), now);
}

TEST_F(QfSave, AHistoryThatCannotBeWrittenStopsARestoreUnlessToldButNeverASet)
{
    // A data folder below a file cannot be made, not even by root.
    testfiles::WriteBytes(Data / "file", {});
    // Replaces the folder set by the fixture for the rest of this test. TearDown clears the
    // variable whatever its value.
    setenv("XDG_DATA_HOME", (Data / "file/data").c_str(), 1);
    const std::string failure = "qfsave: 履歴を保存できませんでした: " + Data / "file/data" +
                                ": パスの途中にフォルダーでないものがあります\n";

    // A set goes on with just a warning: its backup still holds the state before the write, so the
    // history is not the only copy. A restore makes no such backup and is stopped instead.
    const TRun set = RunCommand({"set", Save, "countries", "0", "Iron=1"});
    EXPECT_EQ(set.Code, 0);
    EXPECT_EQ(set.Err, failure);
    const std::vector<uint8_t> written = Bytes();
    EXPECT_NE(written, Original);

    // --no-history, or its earlier spelling --no-backup, overwrites all the same.
    for (const char* option : {"--no-history", "--no-backup"}) {
        SCOPED_TRACE(option);
        // The round before has restored the original, so the edited state is written back for the
        // second spelling of the option.
        testfiles::WriteBytes(Save, written);
        // --force: with no history it cannot be told whose the .BAK is.
        const TRun refused = RunCommand({"restore", Save, "--yes", "--force"});
        EXPECT_EQ(refused.Code, 3);
        // The cause is reported first and then its consequence, together with the option that gets
        // past it.
        EXPECT_EQ(refused.Err, failure +
                                   "qfsave: 戻す前の状態を残せないので、何も書き込んでいません"
                                   "（残さずに上書きするには --no-history を付けてください）。\n");
        EXPECT_EQ(Bytes(), written);

        const TRun forced = RunCommand({"restore", Save, "--yes", "--force", option});
        EXPECT_EQ(forced.Code, 0);
        // The warning still appears with the option. It changes what follows from the failure, not
        // whether the failure is told.
        EXPECT_EQ(forced.Err, failure);
        // There is no hint for undoing the restore here, since no version was kept that it could
        // name.
        EXPECT_EQ(forced.Out, Save + " を " + BackUp + " で上書きしました。\n");
        EXPECT_EQ(Bytes(), Original);
    }
}

// User1.qf and User1.bak both back up to User1.BAK: a restore takes the .BAK only when it holds a
// state of this save.
TEST_F(QfSave, RestoreTakesOnlyABackupThatHoldsAStateOfThisSave)
{
    namespace fs = std::filesystem;
    // Differs from the backup's name only in the case of its letters, so the test needs a file
    // system that tells the two apart.
    const std::string other = Dir / "User1.bak";
    std::vector<uint8_t> otherState = Original;
    // Byte 0 lies before the tables, so this is still a complete save but not a state that Save
    // has ever had.
    otherState[0] ^= 0xFF;
    const std::string refusal =
        "。何も書き込んでいません（それでも戻すには --force を付けてください）。\n";
    // Finds the history folder of this save through the path of a version instead of working out
    // its name. It needs at least one version, and at() throws if there is none.
    const auto folder = [&] {
        std::vector<THistoryVersion> versions;
        EXPECT_EQ(ListVersions(Save, versions).Message, "");
        return fs::path(versions.at(0).Path).parent_path();
    };
    struct Case {
        const char* what;
        std::function<void()> make; // after a set of Save has made its .BAK
        std::string err;            // "" when it is restored
    };
    const Case cases[] = {
        {"its own .BAK", [] {}, ""},
        {"its own .BAK, whose version is gone: the note of its write tells it",
         [&] {
             // Removes the stored versions, whose file names contain Z-, and leaves the note of
             // the last write. The backup must then be recognised by the note alone.
             for (const auto& e : fs::directory_iterator(folder()))
                 if (e.path().filename().string().find("Z-") != std::string::npos)
                     fs::remove(e.path());
         },
         ""},
        {"a .BAK equal to a version, without a note (made before there were notes)",
         [&] { fs::remove(folder() / "backup"); }, ""},
        {"the .BAK of User1.bak's write",
         [&] {
             // The write to the other save puts that save's state into the backup file that both
             // share, and the note now tied to that backup names the other save.
             testfiles::WriteBytes(other, otherState);
             ASSERT_EQ(RunCommand({"set", other, "countries", "0", "Iron=2"}).Code, 0);
         },
         "qfsave: バックアップ " + BackUp + " は " + Save +
             " のものではありません: " + fs::canonical(Dir.Path()).string() +
             "/User1.bak を書き込んだときに作られたバックアップです" + refusal},
        {"a .BAK put there by hand", [&] { testfiles::WriteBytes(BackUp, otherState); },
         "qfsave: バックアップ " + BackUp + " が " + Save + " のものとはわかりません: " + Save +
             " の履歴にも、" + Save +
             " を書き込んだときに作ったバックアップの記録にもない内容です" + refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the history of both saves, so that no note or version from the case before can
        // vouch for the backup. The set below makes a new backup over the old one.
        fs::remove_all(Data / "qfedit");
        fs::remove(other);
        testfiles::WriteBytes(Save, Original);
        ASSERT_EQ(RunCommand({"set", Save, "countries", "0", "Iron=1"}).Code, 0);
        // The state after the set and the state before it. The first has to survive a preview or a
        // refusal, and the second has to come back in a restore.
        const std::vector<uint8_t> written = Bytes(), backup = testfiles::ReadBytes(BackUp);
        c.make();
        // The preview runs first, while the save still has its edited state. It has to refuse in
        // the same cases as the real run does.
        for (const bool yes : {false, true}) {
            std::vector<std::string> args = {"restore", Save};
            if (yes)
                args.push_back("--yes");
            const TRun run = RunCommand(args);
            EXPECT_EQ(run.Code, c.err.empty() ? 0 : 3) << run.Err;
            EXPECT_EQ(run.Err, c.err);
            EXPECT_EQ(Bytes(), yes && c.err.empty() ? backup : written);
        }
        if (c.err.empty())
            continue;
        // --force takes the backup whatever its origin, so even the state of the other save ends
        // up in this one.
        const TRun forced = RunCommand({"restore", Save, "--yes", "--force"});
        EXPECT_EQ(forced.Code, 0) << forced.Err;
        EXPECT_EQ(Bytes(), testfiles::ReadBytes(BackUp));
    }
    // User1.bak's own .BAK comes back to it.
    fs::remove_all(Data / "qfedit");
    testfiles::WriteBytes(other, otherState);
    ASSERT_EQ(RunCommand({"set", other, "countries", "0", "Iron=2"}).Code, 0);
    // Needs no --force, as the shared backup was last made by a write to this very save.
    const TRun own = RunCommand({"restore", other, "--yes"});
    EXPECT_EQ(own.Code, 0) << own.Err;
    EXPECT_EQ(testfiles::ReadBytes(other), otherState);
}

TEST_F(QfSave, HistoryAllPruneAndFromPathTellWhatTheHistoryHoldsAndWhatWent)
{
    namespace fs = std::filesystem;
    const std::string root = Data / "qfedit/history";
    const TRun none = RunCommand({"history", "--all"});
    EXPECT_EQ(none.Code, 3);
    EXPECT_EQ(none.Err, "qfsave: 履歴はありません（履歴の場所: " + root + "）\n");

    for (const char* assignment : {"Iron=1", "Iron=2"})
        ASSERT_EQ(RunCommand({"set", Save, "countries", "0", assignment}).Code, 0);
    // The overview names saves by their resolved path, which may differ from the temporary
    // folder's path as given.
    const std::string real = fs::canonical(Save);
    const std::string cap = "（上限 268435456 バイト）\n";
    // Two writes kept two versions of 600000 bytes each, which makes 1200000 for the save and for
    // the total. The cap of 268435456 bytes is 256 MiB.
    EXPECT_EQ(RunCommand({"history", "--all"}).Out,
              "1200000 バイト  2 版  " + real + "\n合計 1200000 バイト" + cap);

    // Moved: the history is of a save not found, which a pass notes, and --all then says when
    // its history goes.
    fs::create_directory(Dir / "moved");
    const std::string moved = Dir / "moved/User1.qf";
    // Moved behind the program's back, so the history still stands under the old path.
    fs::rename(Save, moved);
    EXPECT_EQ(RunCommand({"history", "--all"}).Out,
              "1200000 バイト  2 版  " + real + "  （見つかりません）\n合計 1200000 バイト" + cap);
    const TRun pruned = RunCommand({"history", "--prune"});
    EXPECT_EQ(pruned.Code, 0) << pruned.Err;
    // Nothing is deleted yet. The pass only notes since when the save has been missing, and that
    // note makes the difference between the listings before and after it.
    EXPECT_EQ(pruned.Out, "消したものはありません。\n履歴の合計 1200000 バイト" + cap);
    const TRun noted = RunCommand({"history", "--all"});
    EXPECT_TRUE(std::regex_match(
        noted.Out, std::regex("1200000 バイト  2 版  " + real +
                              R"(  （\d{4}-\d\d-\d\d から見つかりません。\d{4}-\d\d-\d\d )"
                              "以降の書き込みで履歴を消します）\n合計 1200000 バイト" +
                              cap)))
        << noted.Out;

    const TRun from = RunCommand({"history", moved, "--from-path", Save});
    EXPECT_EQ(from.Code, 0) << from.Err;
    // The first line reports the move, and the rest of the output is the normal listing for the
    // new path.
    EXPECT_EQ(from.Out.substr(0, from.Out.find('\n') + 1),
              Save + " の履歴 2 版を " + moved + " の履歴に移しました。\n");
    // The save now has Iron=2 and the two versions have 1 and the original value, so each differs
    // in one value.
    EXPECT_TRUE(std::regex_match(from.Out.substr(from.Out.find('\n') + 1),
                                 std::regex(HistoryPattern({1, 1}))))
        << from.Out;
    // A second attempt finds no history under the old path, which shows that the first one moved
    // it and did not copy it.
    EXPECT_EQ(RunCommand({"history", moved, "--from-path", Save}).Err,
              "qfsave: 履歴を移せませんでした: " + Save + ": 履歴がありません\n");

    // --all and --prune deal with the history as a whole, so naming a save or a path with them, or
    // giving both at once, is misuse with code 2.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } misuses[] = {
        {{"history", "--all", moved},
         "qfsave: --all にはセーブデータも --from-path も指定できません\n"},
        {{"history", "--prune", "--from-path", Save},
         "qfsave: --prune にはセーブデータも --from-path も指定できません\n"},
        {{"history", "--all", "--prune"}, "qfsave: --all と --prune は一緒に指定できません\n"},
    };
    for (const auto& m : misuses) {
        const TRun run = RunCommand(m.args);
        EXPECT_EQ(run.Code, 2);
        EXPECT_EQ(run.Err, m.err);
    }
}

// A save reached through a symlink stays one, as set keeps it, and the state it replaces goes
// into the history of the file the link names.
TEST_F(QfSave, RestoreWritesThroughASymlinkedSave)
{
    namespace fs = std::filesystem;
    fs::create_directory(Dir / "real");
    const std::string real = Dir / "real/User1.qf";
    fs::rename(Save, real);
    // The target is relative, so it is resolved from the folder of the link and stays right
    // wherever the temporary folder is.
    fs::create_symlink("real/User1.qf", Save);
    // The backup lies beside the link, where the restore looks for it by the name given. Its first
    // byte differs from the original, so the file shows whether it was written.
    std::vector<uint8_t> backup = Original;
    backup[0] ^= 0xFF;
    testfiles::WriteBytes(BackUp, backup);

    // The .BAK is put there by hand, not by a write of this save.
    const TRun run = RunCommand({"restore", Save, "--yes", "--force"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // Replacing the file at the given path would have put a regular file in place of the link and
    // left the real save as it was.
    EXPECT_TRUE(fs::is_symlink(Save));
    EXPECT_EQ(testfiles::ReadBytes(real), backup);
    std::vector<THistoryVersion> versions;
    // Asked by the real path. The state that was replaced must be found there, as the only
    // version.
    ASSERT_EQ(ListVersions(real, versions).Message, "");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testfiles::ReadBytes(versions[0].Path), Original);
}

TEST(QfSaveHelp, EveryCommandExplainsItselfInJapaneseWithAnExample)
{
    const TRun main = RunCommand({"--help"});
    EXPECT_EQ(main.Code, 0);
    // find takes no save and is looked for by itself; the loop below expects a file name after
    // each command.
    EXPECT_NE(main.Out.find("  qfsave find\n"), std::string::npos);
    for (const char* command : {"dump", "diff", "set", "import", "restore", "history"}) {
        EXPECT_NE(main.Out.find(std::string("  qfsave ") + command + " User1"), std::string::npos)
            << command;
        for (const char* help : {"--help", "-h"}) {
            const TRun run = RunCommand({command, help});
            EXPECT_EQ(run.Code, 0);
            // rfind with position 0 can match only at the very start, so this checks that the help
            // begins with the usage line.
            EXPECT_EQ(run.Out.rfind(std::string("使い方: qfsave ") + command, 0), 0u) << run.Out;
            EXPECT_NE(run.Out.find("例:\n  qfsave " + std::string(command)), std::string::npos)
                << command;
        }
    }
    // The manual page names every command and every option of its help.
    const std::vector<uint8_t> page = testfiles::ReadBytes(QF_MANUAL);
    // Held as one string so that commands and options can be searched in the page's source, markup
    // included. The path of the page is a macro that has to be set by the build.
    const std::string manual(page.begin(), page.end());
    for (const char* command : {"dump", "diff", "set", "import", "restore", "history"}) {
        EXPECT_NE(manual.find(std::string(".B qfsave ") + command), std::string::npos) << command;
        const std::string help = RunCommand({command, "--help"}).Out;
        // Goes from one double hyphen to the next through the help text, so an option added there
        // must also be put into the manual page for the test to pass.
        for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
            // The option ends at the first character that is neither a lower-case letter nor a
            // hyphen, so --from=21 is cut to --from. At the very end of the text the search gives
            // npos, and substr then takes what is left.
            const size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            std::string roff;
            // The page writes a hyphen as \-, so --yes has to be looked for as \-\-yes.
            for (char c : help.substr(at, end - at))
                roff += c == '-' ? "\\-" : std::string(1, c);
            EXPECT_NE(manual.find(roff), std::string::npos)
                << command << ' ' << help.substr(at, end - at);
        }
    }
    // set's help lists every field with its label and range, from the tables.
    const std::string set = RunCommand({"set", "--help"}).Out;
    // For Iron the expected text is Iron（鉄 0～255）. It is made from the table, so a changed range
    // that the help did not follow would be caught.
    for (const TTableDef* table : {&CountryTable, &GeneralTable})
        for (const TFieldDef& f : table->Fields)
            EXPECT_NE(set.find(std::string(f.Field) + "（" + f.Label + " 0～" +
                               std::to_string(f.Max) + "）"),
                      std::string::npos)
                << f.Field;
    // history's help tells where the versions lie and how the original comes back.
    const std::string history = RunCommand({"history", "--help"}).Out;
    // Covers the folder in both forms, with the variable set and without it, then the mark of the
    // first version as the listing prints it, and a complete command for getting a version back.
    for (const char* part : {"$XDG_DATA_HOME/qfedit/history", "~/.local/share/qfedit/history",
                             "（最初の版）", "qfsave restore User1.qf --from 3 --yes"})
        EXPECT_NE(history.find(part), std::string::npos) << part;
}

} // namespace
