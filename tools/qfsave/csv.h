// CSV as RFC 4180 writes it and as spreadsheets write it back: fields split by commas, records
// by CRLF or LF, a field in double quotes when it holds a comma, a quote or a line break, its
// quotes doubled.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qfsave {

// The field as one CSV cell, quoted only when it must be.
std::string CsvField(const std::string& text);

struct TCsvRow {
    int Line; // where the row starts, counted from 1, for messages
    std::vector<std::string> Cells;
};

// Text that is no CSV: an open quote at the end, a quote inside a field that is not quoted, or
// a row of more than the reader's cells.
struct TCsvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Hands every row of text to take, in order; a line break inside quotes belongs to its field.
// Throws TCsvError "3 行目: ..." for text that no spreadsheet writes, after the rows before it,
// and as soon as a row reaches a cell past maxCells, before the rest of the row is read.
void ParseCsv(const std::string& text, size_t maxCells,
              const std::function<void(TCsvRow&& row)>& take);

} // namespace qfsave
