// Runs one operation of the save-file components in a process of its own, so that a test can
// run it as another user or under a file size limit. Prints ErrMsg after a failure.
//   zubchild load PATH
//   zubchild save PATH [FSIZE]     loads PATH, changes its first byte, saves it back
//   zubchild backup ORG [FSIZE]    backs ORG up to its derived backup name
//   zubchild keep PATH             keeps PATH in its version history
//   zubchild churn PATH TAG        ten times: puts a state of its own (TAG, round) in place at
//                                  PATH by a rename, then keeps PATH, as a writer without a lock
// Exit status: 0 success, 1 the operation failed, 2 bad arguments, 3 the load before a save failed.
#include "savefile/history.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A full disk, as far as this process can tell: writes past the limit fail with EFBIG instead
// of killing the process.
void LimitFileSize(const char* bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::strtoull(bytes, nullptr, 10);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
}

int Report(bool ok, const AnsiString& errMsg)
{
    if (!ok)
        std::fputs(errMsg.c_str(), stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4)
        return 2;
    const AnsiString command = argv[1];
    if (command == "keep") {
        const AnsiString error = AddHistoryVersion(argv[2]).Message;
        return Report(error.empty(), error);
    }
    if (command == "churn" && argc == 4) {
        const std::string path = argv[2], own = path + ".new-" + argv[3];
        for (int round = 0; round < 10; ++round) {
            const std::vector<char> state(1000, static_cast<char>(std::atoi(argv[3]) * 16 + round));
            std::ofstream(own, std::ios::binary)
                .write(state.data(), static_cast<std::streamsize>(state.size()));
            if (std::rename(own.c_str(), path.c_str()) != 0)
                return 3;
            const AnsiString error = AddHistoryVersion(path).Message;
            if (!error.empty())
                return Report(false, error);
        }
        return 0;
    }
    if (argc == 4)
        LimitFileSize(argv[3]);
    if (command == "load") {
        TZubFileDump dump(nullptr);
        dump.FileName = argv[2];
        return Report(dump.Load(), dump.ErrMsg);
    }
    if (command == "save") {
        TZubFileDump dump(nullptr);
        dump.FileName = argv[2];
        if (!dump.Load())
            return 3;
        dump.WriteByte(static_cast<uint8_t>(~dump.ReadByte(0)), 0);
        return Report(dump.Save(), dump.ErrMsg);
    }
    if (command == "backup") {
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = argv[2];
        return Report(backup.BackUp(), backup.ErrMsg);
    }
    return 2;
}
