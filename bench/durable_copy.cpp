// The floor of `qfsave set` as a process: durable_copy FROM TO... copies FROM to each TO in
// turn, as durably as the program writes its backup, history and save.
#include "durablecopy.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: durable_copy FROM TO...\n");
        return 2;
    }
    try {
        for (int i = 2; i < argc; ++i)
            benchfloor::DurableCopy(argv[1], argv[i]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "durable_copy: %s\n", e.what());
        return 1;
    }
    return 0;
}
