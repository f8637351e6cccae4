#include "commands.h"

#include "qfsave.h"
#include "savefile/savefinder.h"

namespace qfsave {
namespace {

// A person waits for a command longer than a dialog may; the search stays bounded all the same.
constexpr int FindBudgetMs = 2000;

int Find(std::ostream& out, std::ostream& err)
{
    const TSaveSearch found =
        FindWineSaves(TWinePlaces::FromEnvironment(), {TSaveSearchLimits().MaxDepth, FindBudgetMs});
    for (const AnsiString& save : found.Saves)
        out << save << "\n";
    if (!found.Complete)
        err << "qfsave find: 時間内に探し終えられませんでした。見つかった分だけを表示しています。\n";
    if (found.Saves.empty()) {
        err << "qfsave find: Wine と Proton のプレフィックスにセーブデータ（User*.qf）は見つかりませんでした。\n";
        return ExitFile;
    }
    return ExitOk;
}

const char FindSynopsis[] = "qfsave find";

std::string FindHelp()
{
    return std::string("使い方: ") + FindSynopsis + "\n\n" +
           "Wine と Proton のプレフィックスの drive_c の下からセーブデータ（User*.qf）を探し、\n"
           "見つかったファイルを 1 行に 1 つずつ表示します。探す場所:\n"
           "  $WINEPREFIX、~/.wine、Steam の compatdata/*/pfx（~/.local/share/Steam、\n"
           "  ~/.steam/steam、Flatpak の Steam と、その libraryfolders.vdf にあるほかのライブラリ）、\n"
           "  ~/Games/*、Bottles の bottles/*（Flatpak を含む）、\n"
           "  ~/.PlayOnLinux/wineprefix/*\n"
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
    "find",       "Wine と Proton のプレフィックスからセーブデータを探します",
    FindSynopsis, "qfsave find",
    FindHelp,     DefineFind,
};

} // namespace qfsave
