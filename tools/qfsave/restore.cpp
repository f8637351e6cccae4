#include "commands.h"

#include "qfsave.h"
#include "saving.h"
#include "savefile/zubbkup.h"

#include <sys/stat.h>

namespace qfsave {
namespace {

struct TRestoreArgs {
    std::string Save;
    bool Yes = false; // without it, only say what would be overwritten
};

int Restore(const TRestoreArgs& args, std::ostream& out, std::ostream& err)
{
    RefuseUntrimmedName(args.Save);
    TZubBackUpFile names(nullptr);
    // The name BackUp gives the copy it makes before every write.
    const std::string backup = names.MakeBackUpName(args.Save);
    if (backup.empty())
        throw TFileError(names.ErrMsg);

    TSaveRoad road;
    TSaveSteps steps = CommandSteps(args.Save, err);
    LockSave(road, args.Save, steps);

    // The backup is read as the regular file it is: through a symlink it would be another file,
    // which no write of ours ever made. A backup too short for the tables would make the save
    // too short for the editors.
    const std::string notAFile = "バックアップ " + backup + " は通常のファイルではありません";
    struct stat named {};
    if (lstat(backup.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        throw TFileError(notAFile);
    TZubFileDump image(nullptr);
    LoadSave(image, backup, {&CountryTable, &GeneralTable});
    if (image.Stamp.Dev != named.st_dev || image.Stamp.Ino != named.st_ino)
        throw TFileError(notAFile);

    // No backup of the state a restore replaces: it would overwrite the very backup restored.
    Say(err, "現在の " + args.Save + " の内容は残りません。");
    if (!args.Yes) {
        out << args.Save << " を " << backup << " で上書きします。実行するには --yes を付けてください。\n";
        return ExitOk;
    }
    image.FileName = args.Save;
    steps.Guard = false;
    WriteSave(road, image, steps, err);
    out << args.Save << " を " << backup << " で上書きしました。\n";
    return ExitOk;
}

const char RestoreSynopsis[] = "qfsave restore <セーブデータ> [--yes]";

std::string RestoreHelp()
{
    return std::string("使い方: ") + RestoreSynopsis + "\n\n" +
           "書き込みの前に作られたバックアップ（拡張子 .BAK の名前）をセーブデータの上に写して\n"
           "元に戻します。--yes がなければ、何を何で上書きするかを表示するだけで何も書き込みません。\n"
           "バックアップが通常のファイルでないとき、表に対して短すぎるときは何もしません。今の内容の\n"
           "バックアップは作りません（戻すバックアップそのものを上書きしてしまうため）。\n\n"
           "例:\n"
           "  qfsave restore User1.qf\n"
           "  qfsave restore User1.qf --yes\n";
}

TRunner DefineRestore(CLI::App& app)
{
    const auto args = std::make_shared<TRestoreArgs>();
    AddPositional(app, "save", args->Save);
    AddFlag(app, "--yes", args->Yes);
    return [args](std::ostream& out, std::ostream& err) { return Restore(*args, out, err); };
}

} // namespace

const TCommand RestoreCommand = {
    "restore", "バックアップからセーブデータを元に戻します", RestoreSynopsis, "qfsave restore User1.qf --yes",
    RestoreHelp, DefineRestore,
};

} // namespace qfsave
