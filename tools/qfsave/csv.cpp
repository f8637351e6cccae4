/*
 * Writes single CSV cells and reads whole texts back, one character at a time. ParseCsv gathers
 * characters in cell, endCell moves that into row, and endRow hands the row to take, so rows
 * before an error have already been delivered.
 */
#include "csv.h"

namespace qfsave {

std::string CsvField(const std::string& text)
{
    // Text without these characters passes unchanged; a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void ParseCsv(const std::string& text, size_t maxCells,
              const std::function<void(TCsvRow&& row)>& take)
{
    TCsvRow row{1, {}};
    std::string cell;
    int line = 1;
    bool quoted = false;  // inside a quoted field
    bool closed = false;  // just after a quoted field's closing quote
    bool started = false; // the row has a cell or a character
    const auto fail = [&](int where, const std::string& what) {
        throw TCsvError(std::to_string(where) + " 行目: " + what);
    };
    auto endCell = [&] {
        // Tested before adding, so a row may hold exactly maxCells cells.
        if (row.Cells.size() == maxCells)
            fail(row.Line,
                 "項目が多すぎます（一つの行は " + std::to_string(maxCells) + " 項目まで）");
        row.Cells.push_back(std::move(cell));
        cell.clear();
        closed = false;
    };
    auto endRow = [&] {
        endCell();
        take(std::move(row));
        // The line count must already be advanced here, since it becomes the new row's start.
        row = {line, {}};
        started = false;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote is one literal quote; skipping the second keeps it from closing the
            // field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
                closed = true;
            } else {
                if (c == '\n')
                    ++line;
                cell += c;
            }
            continue;
        }
        if (c == ',') {
            endCell();
            started = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++line;
            endRow();
        } else if (c == '"') {
            // closed also catches a quote after an empty quoted field, where cell alone looks
            // untouched.
            if (!cell.empty() || closed)
                fail(line, "引用符は項目全体を囲んでください");
            quoted = true;
            started = true;
        } else {
            if (closed)
                fail(line, "閉じた引用符の後に文字があります");
            cell += c;
            started = true;
        }
    }
    if (quoted)
        fail(row.Line, "引用符が閉じられていません");
    // A last row needs no line end, and a final line break adds no row. started keeps a lone comma
    // as two empty cells; a blank line elsewhere gives one empty cell.
    if (started || !cell.empty())
        endRow();
}

} // namespace qfsave
