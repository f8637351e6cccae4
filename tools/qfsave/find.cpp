/*
 * Searches the usual places for saves and prints the path of each one found. Paths go to the
 * output and remarks to the error stream, so another program can read the list as it is. The exit
 * code depends on whether anything was found, not on whether the search got to its end.
 */
#include "commands.h"

#include "qfsave.h"
#include "savefile/savefinder.h"

namespace qfsave {
namespace {

// A person waits for a command longer than a dialog may; the search stays bounded all the same.
constexpr int FindBudgetMs = 2000;

int Find(std::ostream& out, std::ostream& err)
{
    // The depth stays at the default of the search; only the time limit is replaced, by 2000
    // milliseconds.
    const TSaveSearch found =
        FindSaves(SystemSavePlaces(), {TSaveSearchLimits().MaxDepth, FindBudgetMs});
    for (const AnsiString& save : found.Saves)
        out << save << "\n";
    // Running out of time is no failure by itself: the saves found so far are listed and still end
    // in ExitOk.
    if (!found.Complete)
        err << "qfsave find: 時間内に探し終えられませんでした。見つかった分だけを表示しています。\n";
    if (found.Saves.empty()) {
        err << "qfsave find: セーブデータ（User*.qf）は見つかりませんでした。\n";
        return ExitFile;
    }
    return ExitOk;
}

const char FindSynopsis[] = "qfsave find";

std::string FindHelp()
{
    return std::string("使い方: ") + FindSynopsis + "\n\n" +
           "セーブデータ（User*.qf）を探し、見つかったファイルを 1 行に 1 つずつ、浅い場所の\n"
           "ものから表示します。探す場所:\n"
           "  Linux では Wine と Proton のプレフィックスの drive_c の下: $WINEPREFIX、~/.wine、\n"
           "  Steam の compatdata/*/pfx（~/.local/share/Steam、~/.steam/steam、Flatpak の Steam と、\n"
           "  その libraryfolders.vdf にあるほかのライブラリ）、~/Games/*、Bottles の bottles/*\n"
           "  （Flatpak を含む）、~/.PlayOnLinux/wineprefix/*\n"
           "  Windows では Steam のライブラリの steamapps\\common\\*（レジストリの Steam と、その\n"
           "  libraryfolders.vdf にあるほかのライブラリ）、%LOCALAPPDATA%\\VirtualStore の\n"
           "  Program Files*、%ProgramFiles% と %ProgramFiles(x86)%\n"
           "見つからなければ終了コード 3 で終わります。\n\n"
           "例:\n"
           "  qfsave find\n";
}

TRunner DefineFind(CLI::App&)
{
    return [](std::ostream& out, std::ostream& err, const TRunSettings&) { return Find(out, err); };
}

} // namespace

const TCommand FindCommand = {
    "find",
    "Wine と Proton のプレフィックスや Windows のインストール先からセーブデータを探します",
    FindSynopsis,
    "qfsave find",
    FindHelp,
    DefineFind,
};

} // namespace qfsave
