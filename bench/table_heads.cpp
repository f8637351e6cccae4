// The floor of `qfsave history` as a process: table_heads FOLDER LENGTH lists the history's
// folder and reads the first LENGTH bytes of every version in it (tableheads.h), then prints how
// many it read.
#include "tableheads.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: table_heads FOLDER LENGTH\n");
        return 2;
    }
    try {
        std::printf("%zu\n",
                    benchfloor::ReadTableHeads(argv[1], std::strtoul(argv[2], nullptr, 10)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "table_heads: %s\n", e.what());
        return 1;
    }
    return 0;
}
