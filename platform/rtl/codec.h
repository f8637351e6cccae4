// Text of the save file. The game stores names as Shift_JIS (code page 932) on every platform;
// they stay raw bytes inside the program and are decoded only where a person reads them.
#pragma once

#include "rtl/sysutils.h"

// Decodes one field of CP932 text to UTF-8. Every byte shows up: one that starts no valid
// character (a lone lead byte at the end included) becomes U+FFFD, and control bytes such as
// 1A, 1C and 7F pass through as themselves.
AnsiString DecodeCP932(const AnsiString& bytes);
