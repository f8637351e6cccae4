// Text rules that the command line and the grid share: a number as a player types it on a
// Japanese keyboard, and a CSV text cell that a spreadsheet neither runs as a formula nor
// strips of its first character. UTF-8 in and out; no Qt, so that both use one copy.
#pragma once

#include "rtl/sysutils.h"

#include <cstdint>

// The full-width digits ０ to ９ (U+FF10 to U+FF19) as 0 to 9, and the full-width minus －
// (U+FF0D) and the minus sign − (U+2212) as '-'; every other byte as it stands.
AnsiString NarrowDigits(const AnsiString& text);

// TryStrToInt of the text with its full-width digits and minus narrowed: "５０" is 50, "－３" -3.
bool TryReadNumber(const AnsiString& text, int32_t& value);
// As TryReadNumber, raising EConvertError "'%s' は整数ではありません" with the trimmed text as
// it was typed ("'５ｘ' は整数ではありません"), not as narrowed.
int32_t ReadNumber(const AnsiString& text);

// A text cell that begins with '=', '+', '-', '@' (a formula to a spreadsheet), a tab or a
// carriage return (dropped or split by some readers), or an apostrophe, with one apostrophe put
// in front: "=1+2" is "'=1+2", "'Brien" is "''Brien". Any other text as it stands.
AnsiString GuardCsvText(const AnsiString& text);
// The text of a cell read back: one leading apostrophe dropped, if there is one. So
// UnguardCsvText(GuardCsvText(t)) == t for every t. For text cells only (names), never numbers.
AnsiString UnguardCsvText(const AnsiString& text);
