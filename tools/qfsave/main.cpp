#include "console.h"
#include "qfsave.h"

namespace {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const int code = qfsave::RunQfSave(args, out, err);
    // A dump into a full disk or a closed pipe must not pass as done.
    out.flush();
    if (!out) {
        err << "qfsave: 出力を書き込めません\n";
        return qfsave::ExitFile;
    }
    return code;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return qfsave::RunWithConsole(argc, argv, Run);
}
