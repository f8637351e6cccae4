// qfsave import's JSON reader on any file, imported into the fixture save in memory (see
// importimage.h).
#include "importimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImportIntoImage(std::string(reinterpret_cast<const char*>(data), size), qfsave::RowsFromJson);
    return 0;
}
