// What the two import targets share: the fixture save as an image in memory, and an import
// file's bytes read and imported into it as qfsave import does, into each table, with the names
// compared and not. Whatever the file holds, the reader either gives rows or refuses with a
// reason, and the import changes no byte but the fields and switch bytes of the table's
// records, writes only values its boxes accept, and, once it has taken a file, finds nothing
// more to change in it a second time. A broken rule aborts, which libFuzzer reports.
#pragma once

#include "importfile.h"

#include <string>
#include <vector>

using TRowReader = std::vector<qfsave::TSourceRow> (*)(const std::string& text);

void ImportIntoImage(const std::string& bytes, TRowReader read);

// Aborts unless ok: the fuzz targets' check, which stays in a release build.
void Require(bool ok);
