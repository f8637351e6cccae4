#include "commands.h"

#include "qfsave.h"
#include "savefile/history.h"

#include <ctime>

namespace qfsave {
namespace {

struct THistoryArgs {
    std::string Save;
};

// "2026-12-20 18:52:40" in the machine's time zone.
std::string LocalTime(int64_t nanoseconds)
{
    const time_t seconds = static_cast<time_t>(nanoseconds / 1000000000);
    // qfsave runs one thread: the C library's shared result of localtime is safe here.
    const tm* local = std::localtime(&seconds);
    char text[32];
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0)
        return std::to_string(seconds);
    return text;
}

// Loads the tables of path (the count of differing values reads nothing past them), or false
// when it is no save (gone, unreadable, too short).
bool TryLoadSave(TZubFileDump& dump, const std::string& path)
{
    try {
        LoadTables(dump, path, AllTables());
        return true;
    } catch (const TFileError&) {
        return false;
    }
}

int History(const THistoryArgs& args, std::ostream& out)
{
    std::vector<THistoryVersion> versions;
    const TOutcome listed = ListVersions(args.Save, versions);
    if (!listed.Ok)
        throw TFileError(listed.Message);
    if (versions.empty())
        throw TFileError(args.Save + " の履歴はありません（履歴の場所: " + HistoryRoot() + "）");

    TZubFileDump now(nullptr);
    const bool haveNow = TryLoadSave(now, args.Save);
    const size_t width = std::to_string(versions.size()).size();
    for (size_t i = 0; i < versions.size(); ++i) {
        const THistoryVersion& v = versions[i];
        TZubFileDump kept(nullptr);
        const std::string differing = haveNow && TryLoadSave(kept, v.Path)
                                          ? std::to_string(CountValueChanges(kept, now))
                                          : "-";
        const std::string number = std::to_string(i + 1);
        out << std::string(width - number.size(), ' ') << number << "  " << LocalTime(v.KeptAt)
            << "  " << v.Size << " バイト  今と異なる値 " << differing
            << (v.Sequence == 1 ? "  （最初の版）" : "") << '\n';
    }
    return ExitOk;
}

const char HistorySynopsis[] = "qfsave history <セーブデータ>";

std::string HistoryHelp()
{
    return std::string("使い方: ") + HistorySynopsis + "\n\n" +
           "セーブデータの履歴を新しい順に一行ずつ表示します。エディターと qfsave は書き込むたびに、\n"
           "書き込む前のファイルを .BAK とは別に履歴に保存します（restore も戻す前の状態を保存します）。\n"
           "残るのは最初に保存した版（エディターで最初に書き込む前の、元のセーブデータ）と新しい " +
           std::to_string(HistoryNewest) +
           " 版で、\nその間の版は古いものから消えます。同じ内容が続くときは一度だけ保存します。\n\n"
           "各行: 番号（1 が最も新しい）、保存した日時（その版が書き換えられる直前）、大きさ、\n"
           "今のセーブデータと値が異なる項目の数。最初の版には「（最初の版）」と付きます。\n"
           "履歴がなければ終了コード 3 です。\n\n"
           "履歴の場所: $XDG_DATA_HOME/qfedit/history（XDG_DATA_HOME がなければ\n"
           "~/.local/share/qfedit/history）の中に、セーブデータごとのフォルダーがあります。\n"
           "フォルダーの index というファイルに、どのセーブデータの履歴かが書いてあります。\n\n"
           "前の版に戻すには、ゲームを閉じてから番号を指定して restore します。元のセーブデータに\n"
           "戻すには「（最初の版）」の番号を指定します。戻す前の状態も履歴に残るので、戻したことも\n"
           "同じようにして取り消せます。\n\n"
           "例:\n"
           "  qfsave history User1.qf\n"
           "  qfsave restore User1.qf --from 3 --yes\n";
}

TRunner DefineHistory(CLI::App& app)
{
    const auto args = std::make_shared<THistoryArgs>();
    AddPositional(app, "save", args->Save);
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
