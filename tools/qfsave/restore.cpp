#include "commands.h"

#include "qfsave.h"
#include "savefile/zubbkup.h"

namespace qfsave {

int Restore(const TRestoreArgs& args, std::ostream& out)
{
    RefuseUntrimmedName(args.Save);
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = args.Save;
    // The name BackUp gives the copy it makes before every write.
    backup.BackUpFileName = backup.MakeBackUpName(args.Save);
    if (backup.BackUpFileName.empty())
        throw TFileError(backup.ErrMsg);

    // Loading the backup proves it is there and readable, with Load's own text when it is not.
    TZubFileDump probe(nullptr);
    probe.FileName = backup.BackUpFileName;
    if (!probe.Load())
        throw TFileError(probe.ErrMsg);

    if (!args.Yes) {
        out << args.Save << " を " << backup.BackUpFileName << " で上書きします。実行するには --yes を付けてください。\n";
        return ExitOk;
    }
    if (!backup.Restore())
        throw TFileError(backup.ErrMsg);
    out << args.Save << " を " << backup.BackUpFileName << " で上書きしました。\n";
    return ExitOk;
}

} // namespace qfsave
