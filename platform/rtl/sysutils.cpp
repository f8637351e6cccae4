/*
 * Trims text and converts it to and from integers. StrToInt rests on TryStrToInt, which trims,
 * picks the base from the prefix and leaves digits and range to ParseDigits. The caller's value is
 * written only on success.
 */
#include "rtl/sysutils.h"

#include <utility>

Exception::Exception(AnsiString message) : FMessage(std::move(message)) {}

namespace {

// Without the cast, bytes of 128 and above would be negative where char is signed, and Trim would
// cut them off.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

int DigitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    // A digit too large for the base is refused too: 'a' is 10, which fails in base 10.
    return v < base ? v : -1;
}

// Reads digits of one base up to the end. Decimal values must fit in int32 with their sign;
// hexadecimal ones are 32-bit patterns, so $FFFFFFFF is -1 and $100000000 is refused.
bool ParseDigits(const AnsiString& s, size_t from, int base, bool negative, int32_t& value)
{
    if (from >= s.size())
        return false;
    // The negative limit is one larger, so -2147483648 is accepted and 2147483648 is not.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t acc = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const int d = DigitValue(s[i], base);
        if (d < 0)
            return false;
        acc = acc * base + d;
        // Checked at each digit, so acc never exceeds 32 bits before the next multiplication and
        // cannot overflow 64, however long the text.
        if (acc > limit)
            return false;
    }
    // Negated as unsigned, because 2147483648 has no positive int32_t to negate.
    const uint32_t bits = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(acc))
                                   : static_cast<uint32_t>(acc);
    value = static_cast<int32_t>(bits);
    return true;
}

} // namespace

AnsiString Trim(const AnsiString& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool TryStrToInt(const AnsiString& text, int32_t& value)
{
    const AnsiString s = Trim(text);
    if (s.empty())
        return false;
    if (s[0] == '$' || s[0] == 'x' || s[0] == 'X')
        return ParseDigits(s, 1, 16, false, value);
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return ParseDigits(s, 2, 16, false, value);
    const bool negative = s[0] == '-';
    // A lone sign leaves from at the end of the text, which ParseDigits refuses.
    const size_t from = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    return ParseDigits(s, from, 10, negative, value);
}

int32_t StrToInt(const AnsiString& s)
{
    int32_t value = 0;
    if (!TryStrToInt(s, value))
        throw EConvertError("'" + Trim(s) + "' は整数ではありません");
    return value;
}

AnsiString IntToStr(int64_t value) { return std::to_string(value); }
