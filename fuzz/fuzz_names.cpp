// The name rule and the CP932 decoding of a record's name field. The first input byte picks the
// table and the record, the rest fills the name field (NULs after the input). The list entry is
// the field without its NULs, every other byte kept in order; the decoded text is valid UTF-8
// in which every byte shows (one character or one U+FFFD for one or two bytes), and equals a
// strict conversion whenever the entry is valid CP932.
#include "rtl/codec.h"
#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <iconv.h>

#include <cstdlib>
#include <optional>

namespace {

const AnsiString Replacement = "\xEF\xBF\xBD";

// The number of code points, or nothing when the text is not well-formed UTF-8.
std::optional<size_t> CodePoints(const AnsiString& s)
{
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t length = 0;
        uint32_t cp = 0;
        if (b < 0x80) {
            length = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > s.size())
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        i += length;
    }
    return count;
}

// glibc's conversion with no error handling at all; nothing when any byte is refused.
std::optional<AnsiString> Strict(const AnsiString& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        std::abort();
    AnsiString out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static TZubFileDump country(nullptr), general(nullptr);
    const bool isGeneral = data[0] & 1;
    const TTableDef& table = isGeneral ? GeneralTable : CountryTable;
    TZubFileDump& dump = isGeneral ? general : country;
    const int32_t record = (data[0] >> 1) % table.Count;

    AnsiString field(static_cast<size_t>(table.NameLength), '\0');
    for (size_t i = 1; i < size && i <= field.size(); ++i)
        field[i - 1] = static_cast<char>(data[i]);
    dump.Offset = table.RecordBase(record);
    for (int32_t i = 0; i < table.NameLength; ++i)
        dump.WriteChar(field[static_cast<size_t>(i)], i);

    AnsiString expected;
    for (char c : field)
        if (c != '\0')
            expected += c;
    const AnsiString entry = ReadRecordName(dump, table, record);
    if (entry != expected)
        std::abort();

    const AnsiString text = DecodeCP932(entry);
    const std::optional<size_t> points = CodePoints(text);
    if (!points || text.empty() != entry.empty() || text.find('\0') != AnsiString::npos)
        std::abort();
    if (*points > entry.size() || *points * 2 < entry.size())
        std::abort();
    const std::optional<AnsiString> strict = Strict(entry);
    if (strict ? text != *strict : text.find(Replacement) == AnsiString::npos)
        std::abort();
    return 0;
}
