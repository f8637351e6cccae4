/*
 * Copies the arguments into strings and lends main the standard streams.
 */
#include "console.h"

#include <iostream>

int qfsave::RunWithConsole(int argc, char** argv, TMain main)
{
    return main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
