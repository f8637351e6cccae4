/*
 * Shows the kept versions of one save, lists all histories with their sizes, or applies the limits
 * on demand. History first makes sure that the options ask for just one of these and then calls
 * ListOne, ListAll or Prune; with --from-path it moves the older history over before it lists. The
 * calls into the history store answer with a TOutcome, and a failed one is thrown on as a
 * TFileError with its message. An empty history is an error too, not an empty list.
 */
#include "commands.h"

#include "qfsave.h"
#include "savefile/history.h"

namespace qfsave {
namespace {

const char HistorySynopsis[] =
    "qfsave history <セーブデータ> [--from-path <前の場所>] | --all | --prune";

struct THistoryArgs {
    std::vector<std::string> Saves; // none with --all or --prune, else one
    bool All = false;               // every save with a history and its size
    bool Prune = false;             // housekeeping now
    // Kept apart from the text, so that an option given with an empty path can be told from one
    // that was not given.
    bool FromPathGiven = false;
    std::string FromPath; // where the save was before it was moved or renamed
};

// "2026-12-20": the day of a time, in the machine's time zone.
std::string LocalDay(int64_t nanoseconds) { return LocalTime(nanoseconds).substr(0, 10); }

// what is either a save followed by "の" or empty, for no history at all; the sentence reads on
// from it.
std::string NoHistoryText(const std::string& what)
{
    return what + "履歴はありません（履歴の場所: " + HistoryRoot() + "）";
}

// Loads the tables of path (the count of differing values reads nothing past them), or false
// when it is no save (gone, unreadable, too short).
bool TryLoadSave(TZubFileDump& dump, const std::string& path)
{
    // Only TFileError counts as "no save"; any other exception goes on to the caller. The dump is
    // meant to be read after true alone.
    try {
        LoadTables(dump, path, AllTables());
        return true;
    } catch (const TFileError&) {
        return false;
    }
}

// Prints the versions in the order ListVersions gives them, newest first. The number at the head
// of a line is the one that restore --from takes, so numbering and order have to stay in step with
// that command.
int ListOne(const std::string& save, std::ostream& out)
{
    std::vector<THistoryVersion> versions;
    const TOutcome listed = ListVersions(save, versions);
    if (!listed.Ok)
        throw TFileError(listed.Message);
    if (versions.empty())
        throw TFileError(NoHistoryText(save + " の"));

    TZubFileDump now(nullptr);
    // The present save is loaded once and compared with each version. If it is gone or too short
    // the list is still printed, with "-" for the count, so that a lost save can still be brought
    // back from its history.
    const bool haveNow = TryLoadSave(now, save);
    // The digits of the highest number: with 12 versions the width is 2, and the numbers 1 to 9
    // get a space in front.
    const size_t width = std::to_string(versions.size()).size();
    for (size_t i = 0; i < versions.size(); ++i) {
        const THistoryVersion& v = versions[i];
        TZubFileDump kept(nullptr);
        // Without a present save the version is not even loaded. A version that cannot be read
        // shows "-" as well and does not end the list.
        const std::string differing = haveNow && TryLoadSave(kept, v.Path)
                                          ? std::to_string(CountValueChanges(kept, now))
                                          : "-";
        const std::string number = std::to_string(i + 1);
        // The mark for the first version goes by Sequence, not by the number at the head of the
        // line: number 1 is the newest version, Sequence 1 the first one kept.
        out << std::string(width - number.size(), ' ') << number << "  " << LocalTime(v.KeptAt)
            << "  " << v.Size << " バイト  今と異なる値 " << differing
            << (v.Sequence == 1 ? "  （最初の版）" : "") << '\n';
    }
    return ExitOk;
}

std::string CapText() { return "上限 " + std::to_string(HistoryCapBytes) + " バイト"; }

int ListAll(std::ostream& out)
{
    std::vector<THistorySave> saves;
    const TOutcome listed = ListHistories(saves);
    if (!listed.Ok)
        throw TFileError(listed.Message);
    if (saves.empty())
        throw TFileError(NoHistoryText(""));
    int64_t total = 0;
    for (const THistorySave& s : saves) {
        total += s.Bytes;
        out << s.Bytes << " バイト  " << s.Versions << " 版  " << s.Save;
        // A nonzero MissingSince is the time in nanoseconds since which the save has been missing,
        // so the days are scaled to match: one day is 86400 * 1000000000 = 86400000000000. That is
        // far past 32 bits, and the LL keeps the product in 64. With only Missing set there is no
        // time to count from, and no day is named.
        if (s.MissingSince)
            out << "  （" << LocalDay(s.MissingSince) << " から見つかりません。"
                << LocalDay(s.MissingSince + HistoryMissingDays * 86400LL * 1000000000)
                << " 以降の書き込みで履歴を消します）";
        else if (s.Missing)
            out << "  （見つかりません）";
        out << '\n';
    }
    out << "合計 " << total << " バイト（" << CapText() << "）\n";
    return ExitOk;
}

int Prune(std::ostream& out)
{
    TPruneReport report;
    const TOutcome pruned = PruneHistory(report);
    if (!pruned.Ok)
        throw TFileError(pruned.Message);
    // Whole tells the two reasons apart: the entire history went because its save was missing too
    // long, or just older versions went because the total was over the cap.
    for (const THistoryPruned& p : report.Pruned)
        if (p.Whole)
            out << p.Save << " の履歴を消しました（" << HistoryMissingDays
                << " 日以上見つからないため。" << p.Versions << " 版、" << p.Bytes << " バイト）\n";
        else
            out << p.Save << " の古い版を " << p.Versions << " 個消しました（" << p.Bytes
                << " バイト。履歴の合計が" << CapText() << "を超えたため）\n";
    // A history in use by another program is left alone and reported; the command still ends in
    // ExitOk.
    for (const AnsiString& save : report.Held)
        out << save << " の履歴はほかのプログラムが使用中なので、そのままにしました\n";
    if (report.Pruned.empty())
        out << "消したものはありません。\n";
    out << "履歴の合計 " << report.Bytes << " バイト（" << CapText() << "）\n";
    return ExitOk;
}

int History(const THistoryArgs& args, std::ostream& out)
{
    // --all and --prune deal with every history at once and so take no save; without them exactly
    // one is needed.
    const bool whole = args.All || args.Prune;
    if (args.All && args.Prune)
        throw TUsageError("--all と --prune は一緒に指定できません");
    // Both options together were refused above, so the one that is set here is the one to name in
    // the message.
    if (whole && (!args.Saves.empty() || args.FromPathGiven))
        throw TUsageError(std::string(args.All ? "--all" : "--prune") +
                          " にはセーブデータも --from-path も指定できません");
    // The parser collects any number of saves into a vector, so the count has to be checked here;
    // the access to Saves[0] below relies on it.
    if (!whole && args.Saves.size() != 1)
        throw TUsageError(std::string("引数の数が正しくありません。使い方: ") + HistorySynopsis);
    if (args.All)
        return ListAll(out);
    if (args.Prune)
        return Prune(out);
    const std::string& save = args.Saves[0];
    // The move comes before the listing so that the list already includes the versions moved. If
    // it fails, the exception leaves before anything is printed.
    if (args.FromPathGiven) {
        size_t moved = 0;
        const TOutcome outcome = MoveHistory(args.FromPath, save, moved);
        if (!outcome.Ok)
            throw TFileError(outcome.Message);
        out << args.FromPath << " の履歴 " << moved << " 版を " << save
            << " の履歴に移しました。\n";
    }
    return ListOne(save, out);
}

std::string HistoryHelp()
{
    // The limits are put in from the constants, so the text follows them. Shifting by 20 turns
    // bytes into whole MiB: 1048576 becomes 1, and a fraction is dropped.
    return std::string("使い方: ") + HistorySynopsis + "\n\n" +
           "セーブデータの履歴を新しい順に一行ずつ表示します。エディターと qfsave は書き込むたびに、\n"
           "書き込む前のファイルを .BAK とは別に履歴に保存します（restore も戻す前の状態を保存します）。\n"
           "残るのは最初に保存した版（エディターで最初に書き込む前の、元のセーブデータ）と新しい " +
           std::to_string(HistoryNewest) +
           " 版で、\nその間の版は古いものから消えます。同じ内容が続くときは一度だけ保存します。\n\n"
           "各行: 番号（1 が最も新しい）、保存した日時（その版が書き換えられる直前）、大きさ、\n"
           "今のセーブデータと値が異なる項目の数。最初の版には「（最初の版）」と付きます。\n"
           "履歴がなければ終了コード 3 です。\n\n"
           "履歴全体の大きさには上限（" +
           std::to_string(HistoryCapBytes >> 20) +
           " MiB）があり、超えると書き込みのときに、いちばん大きい履歴から\n"
           "古い版を消します（どのセーブデータも最初の版と最も新しい版は残ります）。フォルダーは\n"
           "あるのにセーブデータが " +
           std::to_string(HistoryMissingDays) +
           " 日以上見つからないときは、そのセーブデータの履歴を消します\n"
           "（フォルダーごと見つからないとき、たとえばディスクをつないでいないときは消しません）。\n\n"
           "  --all                  履歴のあるセーブデータをすべて、履歴の大きさと版の数とともに表示します\n"
           "  --prune                上限と " +
           std::to_string(HistoryMissingDays) +
           " 日の決まりを今すぐ当てはめ、消したものを表示します\n"
           "  --from-path <前の場所>  移したり名前を変えたりしたセーブデータの、前の場所の履歴を\n"
           "                         今のセーブデータの履歴に移します（前の版として並びます）\n\n"
           "履歴の場所: $XDG_DATA_HOME/qfedit/history（XDG_DATA_HOME がなければ\n"
           "~/.local/share/qfedit/history）の中に、セーブデータごとのフォルダーがあります。\n"
           "フォルダーの index というファイルに、どのセーブデータの履歴かが書いてあります。\n\n"
           "前の版に戻すには、ゲームを閉じてから番号を指定して restore します。元のセーブデータに\n"
           "戻すには「（最初の版）」の番号を指定します。戻す前の状態も履歴に残るので、戻したことも\n"
           "同じようにして取り消せます。\n\n"
           "例:\n"
           "  qfsave history User1.qf\n"
           "  qfsave restore User1.qf --from 3 --yes\n"
           "  qfsave history --all\n"
           "  qfsave history User1.qf --from-path ~/old-prefix/drive_c/Game/User1.qf\n";
}

TRunner DefineHistory(CLI::App& app)
{
    const auto args = std::make_shared<THistoryArgs>();
    AddPositionals(app, "save", args->Saves);
    AddFlag(app, "--all", args->All);
    AddFlag(app, "--prune", args->Prune);
    AddValue(app, "--from-path", args->FromPath, &args->FromPathGiven);
    return [args](std::ostream& out, std::ostream&, const TRunSettings&) {
        return History(*args, out);
    };
}

} // namespace

const TCommand HistoryCommand = {
    "history",       "セーブデータの履歴（書き込む前の版）を表示します",
    HistorySynopsis, "qfsave history User1.qf",
    HistoryHelp,     DefineHistory,
};

} // namespace qfsave
