// The narrow-string helpers and the exception class that the forms and components are
// written against. AnsiString is the program's 8-bit string: on Linux it holds UTF-8 for the
// program's own texts and raw bytes for file names and save-file text (CP932), never
// re-encoded on the way through.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

using AnsiString = std::string;

// The one exception class of the program. Components catch it and keep its message; handlers
// let it escape to the application object's exception display.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message);
    const AnsiString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    AnsiString FMessage;
};

// Raised by StrToInt for text that is not a 32-bit integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Removes the bytes 0 to 32 (blanks and control characters) from both ends. Bytes of 128 and
// above are text, so a full-width blank (E3 80 80 in UTF-8, 81 40 in CP932) stays.
AnsiString Trim(const AnsiString& s);

// Converts trimmed text to a signed 32-bit integer: an optional sign and decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X" (no sign then). Returns false for
// anything else, the empty text and values outside 32 bits included.
bool TryStrToInt(const AnsiString& s, int32_t& value);

// As TryStrToInt, raising EConvertError "'%s' は整数ではありません" with the trimmed text.
int32_t StrToInt(const AnsiString& s);

AnsiString IntToStr(int64_t value);
