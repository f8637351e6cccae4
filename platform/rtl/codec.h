// Text of the save file. The game stores names as Shift_JIS (code page 932) on every platform;
// they stay raw bytes inside the program and are decoded only where a person reads them.
#pragma once

#include "rtl/sysutils.h"

// The two bytes of a CP932 double-byte character: a lead (81-9F, E0-FC), then a trail (40-7E,
// 80-FC). A trail may equal an ASCII letter or a backslash, never '/', '.', ':', '*' or '?'.
inline bool IsCP932LeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
inline bool IsCP932TrailByte(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Decodes one field of CP932 text to UTF-8. Every byte shows up: one that starts no valid
// character (a lone lead byte at the end included) becomes U+FFFD, and control bytes such as
// 1A, 1C and 7F pass through as themselves.
AnsiString DecodeCP932(const AnsiString& bytes);
