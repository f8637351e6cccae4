#include "importfile.h"

#include "csv.h"
#include "rtl/codec.h"
#include "rtl/fileread.h"
#include "savefile/textrules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace qfsave {

std::string ReadImportFile(const std::string& path)
{
    const std::string cannotOpen = "ﾌｧｲﾙ " + path + " は開けません";
    std::string bytes;
    const TResult<TStreamRead> read = ReadStream(path, MaxImportSize, bytes);
    switch (read.Status) {
    case TStreamRead::Ok:
        return bytes;
    case TStreamRead::OpenFailed:
        throw TFileError(cannotOpen + Reason(read.Error));
    case TStreamRead::Folder:
        throw TFileError(cannotOpen + "（フォルダーです）");
    case TStreamRead::NotFile:
        // A device such as /dev/zero or a terminal is no file a spreadsheet wrote.
        throw TFileError(cannotOpen + "（通常のファイルではありません）");
    case TStreamRead::ReadFailed:
        throw TFileError("ｽﾄﾘｰﾑからの読み込みｴﾗｰ: " + path);
    case TStreamRead::TooLarge:
        break;
    }
    throw TFileError("ファイル " + path + " は大きすぎます（" +
                     std::to_string(MaxImportSize / 1024 / 1024) + " MiB まで）");
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else
            return false;
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

TImportText DecodeImportText(const std::string& bytes)
{
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        throw TEncodingError(
            "UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください");
    // NUL bytes are what UTF-16 without a mark looks like; no CSV or JSON holds one.
    if (bytes.find('\0') != std::string::npos)
        throw TEncodingError(
            "NUL バイトがあります。UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください");
    const std::string text = bytes.rfind(Utf8Bom, 0) == 0 ? bytes.substr(3) : bytes;
    if (IsUtf8(text))
        return {text, false};
    // CP932 holds no U+FFFD, so one in the decoded text marks a byte that is no CP932.
    const std::string decoded = DecodeCP932(text);
    if (decoded.find("\xEF\xBF\xBD") != std::string::npos)
        throw TEncodingError("文字コードが UTF-8 でも CP932 でもありません");
    return {decoded, true};
}

namespace {

bool IsBlankRow(const TCsvRow& row)
{
    for (const std::string& cell : row.Cells)
        if (!cell.empty())
            return false;
    return true;
}

// Each row names a record of its own, so a file with more rows than a table has records is
// refused before it fills the memory.
size_t MostRecords()
{
    size_t most = 0;
    for (const TTableKind& kind : TableKinds())
        most = std::max(most, static_cast<size_t>(kind.Table->Count));
    return most;
}

TRefused TooManyRecords()
{
    return {{"記録が多すぎます（一つの表は " + std::to_string(MostRecords()) + " 記録まで）"}};
}

// Reads the JSON of a dump event by event into rows: an array of records, each an object whose
// values are numbers, texts or (the proficiency pair) an array of them. No document is built, so
// a file is refused at its first record too many, its first nesting deeper than a dump's or its
// first cell past MaxImportCells. A number keeps its text, so that a message quotes the file.
class TJsonRows final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<TSourceRow> Rows;
    std::vector<std::string> Reasons;

    bool null() override { return Value("null"); }
    bool boolean(bool value) override { return Value(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return Value(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Value(std::to_string(value)); }
    bool number_float(number_float_t, const string_t& text) override { return Value(text); }
    bool string(string_t& text) override { return Value(text); }
    bool binary(binary_t&) override { return Value(""); } // no JSON text holds one

    bool start_object(std::size_t) override
    {
        if (FDepth == 0)
            throw NoArray();
        // A record's value is a number, a text or the proficiency pair, never an object.
        if (FDepth > 1)
            throw TooDeep();
        StartRecord(true);
        Rows.push_back({FWhere, {}});
        FKeys.clear();
        FCells = 0;
        FInRecord = true;
        ++FDepth;
        return true;
    }

    bool start_array(std::size_t) override
    {
        // A dump nests three deep: the records, their keys, the proficiency pair.
        if (FDepth > 2)
            throw TooDeep();
        if (FDepth == 1)
            StartRecord(false);
        else if (FDepth == 2 && FInRecord)
            Rows.back().Entries.back().IsList = true;
        ++FDepth;
        return true;
    }

    bool end_object() override { return End(); }
    bool end_array() override { return End(); }

    bool key(string_t& key) override
    {
        // A key twice would keep one value unseen.
        if (!FKeys.insert(key).second)
            Reasons.push_back(FWhere + " " + key + ": 同じ項目が二度あります");
        Count();
        Rows.back().Entries.push_back({key, {}});
        return true;
    }

    bool parse_error(std::size_t byte, const std::string& token,
                     const nlohmann::json::exception& e) override
    {
        // Valid JSON is refused here for one thing only: a number past a double's range (1e400).
        const bool overflow = dynamic_cast<const nlohmann::json::out_of_range*>(&e) != nullptr;
        const size_t shown = 32;
        throw TRefused{{"JSON を読めません（" + std::to_string(byte) + " バイト目" +
                        (overflow ? "の数 " + token.substr(0, shown) +
                                        (token.size() > shown ? "…" : "") + " が大きすぎます"
                                  : "") +
                        "）"}};
    }

private:
    static TRefused NoArray() { return {{"JSON は記録の配列にしてください（dump の出力の形）"}}; }
    static TRefused TooDeep()
    {
        return {{"JSON の入れ子が深すぎます（dump の出力の形にしてください）"}};
    }

    // The next element of the outer array, which should be a record.
    void StartRecord(bool isObject)
    {
        if (++FRecords > MostRecords())
            throw TooManyRecords();
        FWhere = std::to_string(FRecords) + " 番目の記録";
        if (!isObject)
            Reasons.push_back(FWhere + ": 記録は {\"index\": 0, ...} の形にしてください");
    }

    bool Value(const std::string& text)
    {
        if (FDepth == 0)
            throw NoArray();
        if (FDepth == 1)
            StartRecord(false);
        else if (FInRecord) {
            TEntry& entry = Rows.back().Entries.back();
            if (entry.IsList)
                Count();
            entry.Texts.push_back(text);
        }
        return true;
    }

    bool End()
    {
        if (--FDepth == 1)
            FInRecord = false;
        return true;
    }

    void Count()
    {
        if (++FCells > MaxImportCells)
            throw TRefused{{FWhere + ": 項目が多すぎます（一つの記録は " +
                            std::to_string(MaxImportCells) + " 項目まで）"}};
    }

    int FDepth = 0;         // containers open
    size_t FRecords = 0;    // elements of the outer array so far
    std::string FWhere;     // "3 番目の記録", the current element
    bool FInRecord = false; // inside an object of the outer array
    std::set<std::string> FKeys;
    size_t FCells = 0; // keys and list values of the current record
};

} // namespace

std::vector<TSourceRow> RowsFromCsv(const std::string& text)
{
    // Spreadsheets add blank rows and empty columns at the ends; they say nothing.
    std::vector<TCsvRow> kept;
    try {
        ParseCsv(text, MaxImportCells, [&](TCsvRow&& row) {
            if (IsBlankRow(row))
                return;
            if (kept.size() > MostRecords())
                throw TooManyRecords();
            kept.push_back(std::move(row));
        });
    } catch (const TCsvError& e) {
        throw TRefused{{e.what()}};
    }
    if (kept.empty())
        throw TRefused{{"見出しの行がありません"}};
    std::vector<std::string> header = kept.front().Cells;
    while (!header.empty() && Trim(header.back()).empty())
        header.pop_back();
    std::vector<std::string> reasons;
    for (size_t c = 0; c < header.size(); ++c) {
        header[c] = Trim(header[c]);
        if (header[c].empty())
            reasons.push_back(IntToStr(kept.front().Line) + " 行目: 見出しの " +
                              IntToStr(static_cast<int32_t>(c + 1)) + " 列目が空です");
    }
    std::vector<TSourceRow> result;
    for (size_t r = 1; r < kept.size(); ++r) {
        const TCsvRow& row = kept[r];
        TSourceRow source{IntToStr(row.Line) + " 行目", {}};
        for (size_t c = 0; c < row.Cells.size(); ++c) {
            // A name's cell starts with the apostrophe that dump put before a formula's first
            // character; it goes again here, so that a dump comes back byte for byte.
            if (c < header.size())
                source.Entries.push_back(
                    {header[c],
                     {IsNameName(header[c]) ? UnguardCsvText(row.Cells[c]) : row.Cells[c]}});
            else if (!row.Cells[c].empty())
                reasons.push_back(source.Where + ": 見出しのない " +
                                  IntToStr(static_cast<int32_t>(c + 1)) + " 列目に値があります");
        }
        result.push_back(std::move(source));
    }
    if (!reasons.empty())
        throw TRefused{reasons};
    return result;
}

std::vector<TSourceRow> RowsFromJson(const std::string& text)
{
    TJsonRows rows;
    nlohmann::json::sax_parse(text, &rows);
    if (!rows.Reasons.empty())
        throw TRefused{rows.Reasons};
    return rows.Rows;
}

std::vector<TSourceRow> ReadImportRows(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && (text[first] == '[' || text[first] == '{');
    return json ? RowsFromJson(text) : RowsFromCsv(text);
}

} // namespace qfsave
