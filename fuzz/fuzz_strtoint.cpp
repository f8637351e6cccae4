// The integer conversion of an edit box's text against a reference written from its rule:
// trimmed of the bytes 0 to 32 at both ends, then an optional sign and decimal digits that fit
// in 32 bits with the sign, or hexadecimal digits after "$", "x", "X", "0x" or "0X" that fit in
// a 32-bit pattern. StrToInt agrees, and raises its error with the trimmed text exactly when the
// conversion fails; a converted value reads back from its decimal text.
#include "rtl/sysutils.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

bool IsDigitOf(char c, int base)
{
    if (c >= '0' && c <= '9')
        return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

std::optional<int32_t> Reference(std::string_view s)
{
    int base = 10;
    bool negative = false;
    if (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X") {
        base = 16;
        s.remove_prefix(2);
    } else if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) {
        base = 16;
        s.remove_prefix(1);
    } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    for (char c : s)
        if (!IsDigitOf(c, base))
            return std::nullopt;
    uint64_t v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v, base).ec != std::errc())
        return std::nullopt;
    if (base == 16)
        return v <= 0xFFFFFFFFu
                   ? std::optional<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(v)))
                   : std::nullopt;
    if (negative)
        return v <= 0x80000000u
                   ? std::optional<int32_t>(static_cast<int32_t>(-static_cast<int64_t>(v)))
                   : std::nullopt;
    return v <= 0x7FFFFFFFu ? std::optional<int32_t>(static_cast<int32_t>(v)) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AnsiString text(reinterpret_cast<const char*>(data), size);
    const std::string_view trimmed = Trimmed(text);
    const std::optional<int32_t> expected = Reference(trimmed);

    int32_t value = 0;
    const bool converted = TryStrToInt(text, value);
    if (converted != expected.has_value() || (converted && value != *expected))
        std::abort();
    if (Trim(text) != trimmed)
        std::abort();
    try {
        if (StrToInt(text) != value || !converted)
            std::abort();
    } catch (const EConvertError& e) {
        if (converted || e.Message() != "'" + AnsiString(trimmed) + "' は整数ではありません")
            std::abort();
    }
    if (converted) {
        int32_t back = 0;
        if (!TryStrToInt(IntToStr(value), back) || back != value)
            std::abort();
    }
    return 0;
}
