// The editor's help file and the topic the viewer is asked for. Plain C++: the viewer's window
// (helpwindow.h) only shows what this unit has read and checked.
//
// Help file format (UTF-8 text, LF or CR LF line ends, an optional UTF-8 byte-order mark):
//
//   #topic 1 はじめに
//   The topic's text in Markdown (GitHub's dialect): paragraphs, lists, tables, and links
//   to other topics written as [title](topic:3).
//
//   ## A heading inside the topic
//   ...
//
//   #topic 2 メインメニュー
//   ...
//
// - A line beginning with a single "#" is a topic line: "#topic", blanks, the topic's context
//   number (decimal, 1 to 2147483647, each number used once), blanks, the title (not empty).
//   A single "#" opens no other kind of line, so a mistyped "#topc" is an error, not text;
//   "##" and more begin a heading of the text (the topic's title is its first level).
// - Every other line belongs to the text of the topic above it; before the first topic line
//   only blank lines may stand. Blank lines at the start and end of a text are dropped, the
//   others and every leading blank inside a line are kept.
// - A file with no topic, bytes that are not UTF-8, or a broken topic line is refused with
//   the line number, so a damaged help file shows as damaged instead of as a wrong page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HelpTopic {
    int Context = 0;
    std::string Title;
    std::string Text;
};

struct HelpFile {
    std::vector<HelpTopic> Topics; // in file order

    // The topic with this context number, or nullptr.
    const HelpTopic* Find(int context) const;
};

struct HelpParseError {
    int Line = 0; // 1-based; 0 when the fault belongs to no line (no topic at all)
    std::string Reason;
};

// A topic's context number: decimal digits only, no sign, 1 to INT_MAX.
bool ParseContextNumber(std::string_view digits, int& value);

// Reads help text in the format above. Returns false and fills `error` when it is malformed.
bool ParseHelpText(std::string_view text, HelpFile& file, HelpParseError& error);

// What the viewer needs from its command line: the file read and checked, and the topic.
struct HelpRequest {
    HelpFile File;
    int Context = 0;
    std::string ErrorMessage; // empty on success; otherwise Japanese text naming the file

    bool Ok() const { return ErrorMessage.empty(); }
};

// Reads the help file at `path` (the operating system's bytes) and checks that it holds the
// topic `context` (the command-line argument, decimal). Only a regular file of at most 4 MiB
// is read (a FIFO or a device is unreadable, never waited on). Every failure (bad context
// number, missing, unreadable or malformed file, unknown topic) comes back as ErrorMessage.
HelpRequest OpenHelpRequest(const std::string& path, const std::string& context);
