#include "commands.h"

#include "qfsave.h"
#include "rtl/folder.h"
#include "savefile/history.h"
#include "savefile/zubbkup.h"
#include "saving.h"

namespace qfsave {
namespace {

struct TRestoreArgs {
    std::string Save;
    bool FromHistory = false; // --from given: restore a version of the history, not the .BAK
    std::string From;         // the version's number in qfsave history
    bool Yes = false;         // without it, only say what would be overwritten
    bool NoHistory = false;   // overwrite even when the state replaced cannot be kept
    bool Force = false;       // restore a .BAK that is not known to be this save's
};

// What is restored: the file, and how the player knows it.
struct TSource {
    std::string Path;
    std::string Name; // " User1.BAK ", or "履歴の 3 番（2026-12-20 18:52:40）", between を and で
};

// Version N of the save's history, newest first as qfsave history numbers them.
TSource Version(const std::string& save, const std::string& from)
{
    int32_t number = 0;
    if (from.empty() || from.find_first_not_of("0123456789") != std::string::npos ||
        !TryStrToInt(from, number) || number < 1)
        throw TUsageError("--from には qfsave history の番号（1 以上）を指定してください: " + from);
    std::vector<THistoryVersion> versions;
    const TOutcome listed = ListVersions(save, versions);
    if (!listed.Ok)
        throw TFileError(listed.Message);
    if (versions.empty())
        throw TFileError(save + " の履歴はありません（履歴の場所: " + HistoryRoot() + "）");
    if (static_cast<size_t>(number) > versions.size())
        throw TFileError("履歴に " + from + " 番の版はありません（1～" +
                         std::to_string(versions.size()) + "）");
    const THistoryVersion& v = versions[static_cast<size_t>(number) - 1];
    return {v.Path, "履歴の " + from + " 番（" + LocalTime(v.KeptAt) + "）"};
}

// The name BackUp gives the copy it makes before every write.
TSource BackUp(const std::string& save)
{
    TZubBackUpFile names(nullptr);
    const std::string backup = names.MakeBackUpName(save);
    if (backup.empty())
        throw TFileError(names.ErrMsg);
    return {backup, " " + backup + " "};
}

int Restore(const TRestoreArgs& args, std::ostream& out, std::ostream& err,
            const TRunSettings& settings)
{
    RefuseUntrimmedName(args.Save);
    TSaveRoad road;
    TSaveSteps steps = CommandSteps(args.Save, err, settings);
    LockSave(road, args.Save, steps);
    const TSource from = args.FromHistory ? Version(args.Save, args.From) : BackUp(args.Save);
    const std::string& source = from.Path;

    // The source is read as the regular file it is: through a symlink it would be another file,
    // which no write of ours ever made. A source too short for the tables would make the save
    // too short for the editors. It is read whole before anything is kept, since keeping the
    // present state may drop the oldest versions, the one to restore among them.
    const std::string notAFile = (args.FromHistory ? "履歴の版 " : "バックアップ ") + source +
                                 " は通常のファイルではありません";
    if (EntryKindAt(source) == TEntryKind::Other)
        throw TFileError(notAFile);
    TZubFileDump image(nullptr);
    LoadSave(image, source, AllTables());
    if (image.Stamp.Id != IdentityOfName(source))
        throw TFileError(notAFile);
    // Another save's .BAK may stand at this one's name (User1.qf and User1.bak both back up to
    // User1.BAK): only a state of this save comes back unless the player says so.
    if (!args.FromHistory && !args.Force) {
        const TOutcome ours = CheckBackupOfSave(args.Save, source, image.Stamp);
        if (!ours.Ok)
            throw TFileError(
                ours.Message +
                "。何も書き込んでいません（それでも戻すには --force を付けてください）。");
    }

    if (!args.Yes) {
        out << args.Save << " を" << from.Name
            << "で上書きします。実行するには --yes を付けてください。\n";
        return ExitOk;
    }
    // A restore makes no .BAK (that would overwrite its own source): the history is the only
    // copy of the state it replaces, so without it nothing is written unless the user said so.
    bool kept = false;
    steps.KeepInHistory = [&](const TFd& saved) {
        const TOutcome added = AddHistoryVersion(args.Save, &saved);
        kept = added.Ok;
        if (kept)
            return THistoryKeep{};
        Say(err, added.Message);
        if (args.NoHistory)
            return HistoryKeepOf(added);
        return THistoryKeep{
            THistoryKeep::Stop,
            "戻す前の状態を残せないので、何も書き込んでいません（残さずに上書きするには --no-history を付けてください）。"};
    };
    image.FileName = args.Save;
    steps.Guard = false;
    WriteLockedSave(road, image, steps, err);
    out << args.Save << " を" << from.Name << "で上書きしました。\n";
    if (kept)
        out << "戻す前の状態は履歴の 1 番です（取り消すには qfsave restore " << args.Save
            << " --from 1 --yes）。\n";
    return ExitOk;
}

const char RestoreSynopsis[] =
    "qfsave restore <セーブデータ> [--from <番号>] [--yes] [--no-history] [--force]";

std::string RestoreHelp()
{
    return std::string("使い方: ") + RestoreSynopsis + "\n\n" +
           "書き込みの前に作られたバックアップ（拡張子 .BAK の名前）か、履歴の版をセーブデータの上に\n"
           "写して元に戻します。--yes がなければ、何を何で上書きするかを表示するだけで何も書き込みません。\n"
           "戻すものが通常のファイルでないとき、表に対して短すぎるときは何もしません。今の内容の\n"
           ".BAK は作りません（戻すバックアップそのものを上書きしてしまうため）。代わりに今の内容を\n"
           "履歴に保存するので、戻したことも取り消せます。履歴に保存できないときは何も書き込まずに\n"
           "終了コード 3 で終わります。\n\n"
           ".BAK は、このセーブデータを書き込んだときに作られたもの（履歴にその記録がある）か、\n"
           "履歴のどれかの版と同じ内容のときだけ戻します。User1.qf と User1.bak はどちらも\n"
           "User1.BAK にバックアップするので、ほかのファイルのバックアップかもしれないからです。\n"
           "そうでないときは理由を表示して何もしません（終了コード 3）。\n\n"
           "  --from <番号>  .BAK ではなく、qfsave history が表示する番号の版に戻します\n"
           "  --yes          実際に上書きします\n"
           "  --no-history   戻す前の状態を履歴に保存できなくても上書きします\n"
           "  --force        このセーブデータのものと確かめられない .BAK でも戻します\n\n"
           "例:\n"
           "  qfsave restore User1.qf\n"
           "  qfsave restore User1.qf --yes\n"
           "  qfsave restore User1.qf --from 3 --yes\n";
}

TRunner DefineRestore(CLI::App& app)
{
    const auto args = std::make_shared<TRestoreArgs>();
    AddPositional(app, "save", args->Save);
    // "--from ''" must not fall back to the .BAK: what counts is that the option was given.
    AddValue(app, "--from", args->From, &args->FromHistory);
    AddFlag(app, "--yes", args->Yes);
    AddFlag(app, "--no-history", args->NoHistory, "--no-backup");
    AddFlag(app, "--force", args->Force);
    return [args](std::ostream& out, std::ostream& err, const TRunSettings& settings) {
        return Restore(*args, out, err, settings);
    };
}

} // namespace

const TCommand RestoreCommand = {
    "restore",       "バックアップか履歴の版からセーブデータを元に戻します",
    RestoreSynopsis, "qfsave restore User1.qf --yes",
    RestoreHelp,     DefineRestore,
};

} // namespace qfsave
