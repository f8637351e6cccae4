#include "qfsave.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = qfsave::RunQfSave(args, std::cout, std::cerr);
    // A dump into a full disk or a closed pipe must not pass as done.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "qfsave: 出力を書き込めません\n";
        return qfsave::ExitFile;
    }
    return code;
}
