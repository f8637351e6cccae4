#include "savefile/textrules.h"

AnsiString NarrowDigits(const AnsiString& text)
{
    AnsiString narrow;
    narrow.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char last =
            i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // U+FF10..FF19 are EF BC 90..99, U+FF0D is EF BC 8D, U+2212 is E2 88 92.
        if (b == 0xEF && next == 0xBC && last >= 0x90 && last <= 0x99) {
            narrow += static_cast<char>('0' + (last - 0x90));
            i += 2;
        } else if ((b == 0xEF && next == 0xBC && last == 0x8D) ||
                   (b == 0xE2 && next == 0x88 && last == 0x92)) {
            narrow += '-';
            i += 2;
        } else {
            narrow += static_cast<char>(b);
        }
    }
    return narrow;
}

bool TryReadNumber(const AnsiString& text, int32_t& value)
{
    return TryStrToInt(NarrowDigits(text), value);
}

int32_t ReadNumber(const AnsiString& text)
{
    int32_t value = 0;
    if (TryReadNumber(text, value))
        return value;
    // Text that fails narrowed fails as typed too (a full-width character is no ASCII digit), so
    // StrToInt raises its own error, quoting what the player typed.
    return StrToInt(text);
}

AnsiString GuardCsvText(const AnsiString& text)
{
    if (!text.empty() && AnsiString("=+-@\t\r'").find(text.front()) != AnsiString::npos)
        return "'" + text;
    return text;
}

AnsiString UnguardCsvText(const AnsiString& text)
{
    return !text.empty() && text.front() == '\'' ? text.substr(1) : text;
}
