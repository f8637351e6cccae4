#include "commands.h"

#include "qfsave.h"
#include "savefile/zubbkup.h"

namespace qfsave {
namespace {

struct TRestoreArgs {
    std::string Save;
    bool Yes = false; // without it, only say what would be overwritten
};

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
        throw TFileError(probe.ErrMsg + ReadReason(backup.BackUpFileName));

    if (!args.Yes) {
        out << args.Save << " を " << backup.BackUpFileName << " で上書きします。実行するには --yes を付けてください。\n";
        return ExitOk;
    }
    if (!backup.Restore())
        throw TFileError(backup.ErrMsg + WriteReason(args.Save));
    out << args.Save << " を " << backup.BackUpFileName << " で上書きしました。\n";
    return ExitOk;
}

const char RestoreSynopsis[] = "qfsave restore <セーブデータ> [--yes]";

std::string RestoreHelp()
{
    return std::string("使い方: ") + RestoreSynopsis + "\n\n" +
           "書き込みの前に作られたバックアップ（拡張子 .BAK の名前）をセーブデータの上に写して\n"
           "元に戻します。--yes がなければ、何を何で上書きするかを表示するだけで何も書き込みません。\n\n"
           "例:\n"
           "  qfsave restore User1.qf\n"
           "  qfsave restore User1.qf --yes\n";
}

TRunner DefineRestore(CLI::App& app)
{
    const auto args = std::make_shared<TRestoreArgs>();
    AddPositional(app, "save", args->Save);
    AddFlag(app, "--yes", args->Yes);
    return [args](std::ostream& out, std::ostream&) { return Restore(*args, out); };
}

} // namespace

const TCommand RestoreCommand = {
    "restore", "バックアップからセーブデータを元に戻します", RestoreSynopsis, "qfsave restore User1.qf --yes",
    RestoreHelp, DefineRestore,
};

} // namespace qfsave
