// The file that import reads, as a spreadsheet or a script left it: read whole (a pipe too, so
// that `<(...)` works), its encoding found, its text handed on as UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qfsave {

// More than any dump of a table, with room for a spreadsheet's padding; a device such as
// /dev/zero or a runaway pipe stops here.
constexpr size_t MaxImportSize = 16 * 1024 * 1024;

// The whole file at path: a regular file or a pipe. Throws TFileError (exit code 3) for a file
// that cannot be opened or read, with the system's reason, and for one larger than
// MaxImportSize.
std::string ReadImportFile(const std::string& path);

// Text whose encoding import cannot read: UTF-16, bytes that are neither UTF-8 nor CP932.
struct TEncodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TImportText {
    std::string Utf8;
    bool FromCP932 = false; // the bytes were no UTF-8 and were read as CP932
};

// One UTF-8 byte order mark is dropped. Bytes that are not UTF-8 are read as CP932, which is
// what a spreadsheet on Japanese Windows saves as "CSV"; only when every byte is valid CP932.
TImportText DecodeImportText(const std::string& bytes);

} // namespace qfsave
