// The file that import reads, as a spreadsheet or a script left it: read whole (a pipe too, so
// that `<(...)` works), its encoding found, its text read as rows of named entries, and the
// rows checked against a loaded save (ImportRows, in import.cpp, which the command and the fuzz
// targets share).
#pragma once

#include "records.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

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

// The import file as rows of named entries, whatever its format: a CSV cell under its header,
// a JSON key with its value. A JSON array gives several texts.
struct TEntry {
    std::string Key;
    std::vector<std::string> Texts;
    bool IsList = false;
};

struct TSourceRow {
    std::string Where; // "3 行目", "3 番目の記録": where a person finds the row
    std::vector<TEntry> Entries;
};

// The content of the import file cannot be taken; carries every reason found.
struct TRefused {
    std::vector<std::string> Reasons;
};

// The cells of a CSV row, and the keys and list values of a JSON record, that the readers take:
// ten times the widest dump, and the width of a whole sheet in the older spreadsheets, so that
// a row padded to the sheet's edge passes. The readers stop at the first cell past it, before
// a file of commas has filled the memory.
constexpr size_t MaxImportCells = 256;

// The rows of UTF-8 text, JSON when it starts with [ or {, CSV otherwise. Throws TRefused.
std::vector<TSourceRow> ReadImportRows(const std::string& text);
// Rows after the header; blank rows and empty columns at the right are dropped.
std::vector<TSourceRow> RowsFromCsv(const std::string& text);
// Rows from an array of records as dump writes it; a number keeps its text as written.
std::vector<TSourceRow> RowsFromJson(const std::string& text);

// The table whose fields the rows' keys name: the one that knows the most of them.
const TTableKind& InferTable(const std::vector<TSourceRow>& rows);

struct TRowsImported {
    std::vector<std::string> Lines;   // the change lines of every row, in order
    std::vector<std::string> Reasons; // every refusal; nothing may be written when there is one
    bool NamesDiffer = false;         // among the reasons, names that --ignore-names would pass
};

// Checks the rows against the image as the editors check their boxes and puts the values that
// pass into it.
TRowsImported ImportRows(TZubFileDump& dump, const TTableKind& kind,
                         const std::vector<TSourceRow>& rows, bool ignoreNames);

} // namespace qfsave
