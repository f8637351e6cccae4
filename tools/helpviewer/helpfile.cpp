/*
 * Turns a file path and a topic number, both given as text, into a checked HelpRequest or into a
 * Japanese message saying what failed. OpenHelpRequest checks the number, reads the file, has
 * ParseHelpText split it into topics and finally looks the topic up; the first step that fails
 * ends the work. While parsing, lines are only views into the text that was read, so that text
 * must stay in place until each topic's lines have been joined into a string of its own.
 */
#include "helpviewer/helpfile.h"

#include "rtl/fileread.h"

#include <climits>

namespace {

// A carriage return does not count as blank; ParseHelpText takes one off the end of each line
// itself.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsBlankLine(std::string_view line) { return TrimBlanks(line).empty(); }

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            // C0 and C1 could only begin overlong forms, so two-byte sequences start at C2. Stray
            // continuation bytes, 80 to BF, end up in the last branch.
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            // E0 A0 80 is U+0800, the first character that needs three bytes; a smaller second
            // byte would be an overlong form.
            if (b0 == 0xE0)
                low = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (b0 == 0xED)
                high = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            // F0 90 80 80 is U+10000, the first character that needs four bytes.
            if (b0 == 0xF0)
                low = 0x90;
            // F4 8F BF BF is U+10FFFF, the last character there is.
            if (b0 == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the line before its bytes are read. The
        // subtraction cannot wrap, since i is below the size.
        if (s.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi)
                return false;
        }
        i += length;
    }
    return true;
}

// Joins the lines of one topic, without the blank lines at its start and end.
std::string JoinText(const std::vector<std::string_view>& lines)
{
    // A topic with nothing but blank lines ends with first equal to last and gives an empty text.
    size_t first = 0, last = lines.size();
    while (first < last && IsBlankLine(lines[first]))
        ++first;
    while (last > first && IsBlankLine(lines[last - 1]))
        --last;
    std::string text;
    for (size_t i = first; i < last; ++i) {
        if (i > first)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// Parses "#topic <number> <title>"; on failure `reason` says what is wrong.
bool ParseTopicLine(std::string_view line, HelpTopic& topic, std::string& reason)
{
    constexpr std::string_view keyword = "#topic";
    // The word is taken up to the first blank and compared whole, so "#topic3" is refused just
    // like "#topc", and the message can quote what was written.
    size_t keywordEnd = 0;
    while (keywordEnd < line.size() && !IsBlank(line[keywordEnd]))
        ++keywordEnd;
    if (line.substr(0, keywordEnd) != keyword) {
        reason = "「" + std::string(line.substr(0, keywordEnd)) +
                 "」は使えない指定です（行頭の # は #topic だけに使えます）";
        return false;
    }
    std::string_view rest = TrimBlanks(line.substr(keywordEnd));
    size_t numberEnd = 0;
    while (numberEnd < rest.size() && !IsBlank(rest[numberEnd]))
        ++numberEnd;
    const std::string_view number = rest.substr(0, numberEnd);
    if (number.empty()) {
        reason = "トピック番号がありません";
        return false;
    }
    if (!ParseContextNumber(number, topic.Context)) {
        reason = "トピック番号「" + std::string(number) + "」が正しくありません";
        return false;
    }
    // Only the outer blanks go; those inside the title are kept.
    const std::string_view title = TrimBlanks(rest.substr(numberEnd));
    if (title.empty()) {
        reason = "トピック " + std::to_string(topic.Context) + " に表題がありません";
        return false;
    }
    topic.Title = std::string(title);
    return true;
}

enum class ReadResult { Ok, Missing, Unreadable };

// A help file is a few dozen KiB; anything far larger is not one.
constexpr size_t MaxHelpFileSize = 4 << 20;

// Read as the saves are (rtl's whole-file read): a FIFO, a device or a folder given as the help
// file is refused instead of waited on, on either system.
ReadResult ReadHelpFile(const std::string& path, std::string& content)
{
    TByteBuffer data;
    const TFileReadResult read = ReadWholeFile(path, data, MaxHelpFileSize);
    // Only an open that failed because nothing is there counts as missing. Any other failure is
    // reported as unreadable, and content is filled only on success.
    if (read == TFileRead::OpenFailed && NothingThere(read.Error))
        return ReadResult::Missing;
    if (read != TFileRead::Ok)
        return ReadResult::Unreadable;
    content.assign(data.begin(), data.end());
    return ReadResult::Ok;
}

std::string Quoted(const std::string& s) { return "「" + s + "」"; }

} // namespace

bool ParseContextNumber(std::string_view digits, int& value)
{
    if (digits.empty())
        return false;
    long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v never exceeds INT_MAX before the next step and the long
        // long cannot overflow however long the input is. "2147483648" is refused at its last
        // digit.
        if (v > INT_MAX)
            return false;
    }
    // Zero is no topic number, but leading zeros are accepted: "007" gives 7. On every failure
    // value is left as it was.
    if (v == 0)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The pointer leads into Topics, so it holds only while that vector is unchanged; HelpWindow works
// out the list row from it.
const HelpTopic* HelpFile::Find(int context) const
{
    for (const HelpTopic& topic : Topics)
        if (topic.Context == context)
            return &topic;
    return nullptr;
}

bool ParseHelpText(std::string_view text, HelpFile& file, HelpParseError& error)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // substr stops at the end of the text, so input shorter than the mark is no problem.
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());

    // Built separately and moved to file only at the end, so a malformed text leaves the caller's
    // file untouched.
    HelpFile parsed;
    std::vector<std::string_view> lines; // text lines of the topic being read
    // A topic's text is complete only when the next topic line or the end of the input is reached,
    // so this runs at both places. Before the first topic it has nothing to store.
    auto closeTopic = [&] {
        if (!parsed.Topics.empty())
            parsed.Topics.back().Text = JoinText(lines);
        lines.clear();
    };

    int lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the newline. After a last line without one, pos passes the size and the loop
        // ends; a final newline adds no extra empty line.
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // Checked line by line so that the error can name the line. Splitting first does no harm,
        // as a newline byte is never part of a longer UTF-8 sequence.
        if (!IsValidUtf8(line)) {
            error = {lineNumber, "UTF-8 の文字として読めないバイトがあります"};
            return false;
        }
        if (!line.empty() && line.front() == '#' && line.substr(0, 2) != "##") {
            HelpTopic topic;
            std::string reason;
            if (!ParseTopicLine(line, topic, reason)) {
                error = {lineNumber, reason};
                return false;
            }
            // Find returns the first match, so a second topic with the same number could never be
            // reached.
            if (parsed.Find(topic.Context)) {
                error = {lineNumber,
                         "トピック番号 " + std::to_string(topic.Context) + " が重複しています"};
                return false;
            }
            // Must come before the push, because closeTopic stores the collected lines in the last
            // topic.
            closeTopic();
            parsed.Topics.push_back(std::move(topic));
        } else if (parsed.Topics.empty()) {
            if (!IsBlankLine(line)) {
                error = {lineNumber, "最初の #topic 行より前に本文があります"};
                return false;
            }
        } else {
            lines.push_back(line);
        }
    }
    if (parsed.Topics.empty()) {
        error = {0, "トピックがひとつもありません"};
        return false;
    }
    // No topic line follows the last topic, so its text is stored here.
    closeTopic();
    file = std::move(parsed);
    return true;
}

HelpRequest OpenHelpRequest(const std::string& path, const std::string& context)
{
    HelpRequest request;
    const std::string name = "ヘルプファイル" + Quoted(path);
    // Done before the file is touched, so a bad number is reported even when the file is missing
    // as well.
    if (!ParseContextNumber(context, request.Context)) {
        request.ErrorMessage = name + "のトピック番号" + Quoted(context) + "が正しくありません。";
        return request;
    }

    std::string content;
    switch (ReadHelpFile(path, content)) {
    case ReadResult::Missing:
        request.ErrorMessage = name + "が見つかりません。";
        return request;
    case ReadResult::Unreadable:
        request.ErrorMessage = name + "を読み込めません。";
        return request;
    case ReadResult::Ok:
        break;
    }

    HelpParseError error;
    if (!ParseHelpText(content, request.File, error)) {
        const std::string where =
            error.Line > 0 ? std::to_string(error.Line) + " 行目：" + error.Reason : error.Reason;
        request.ErrorMessage = name + "の形式が正しくありません（" + where + "）。";
        return request;
    }
    // File is already filled at this point, so a caller must go by Ok() and not by whether there
    // are topics.
    if (!request.File.Find(request.Context)) {
        request.ErrorMessage =
            name + "にはトピック " + std::to_string(request.Context) + " がありません。";
        return request;
    }
    return request;
}
