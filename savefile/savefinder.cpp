#include "savefile/savefinder.h"

#include "rtl/filenames.h"
#include "rtl/fileread.h"
#include "rtl/folder.h"
#include "rtl/registry.h"
#include "rtl/userdirs.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace {

// A real folder, whatever name it was reached by.
using TFolderId = std::pair<uint64_t, uint64_t>;

TFolderId IdOf(const TFileIdentity& identity) { return {identity.Volume, identity.Object}; }

using TLook = void (*)();

void LookOnce(TLook look)
{
    if (look)
        look();
}

// The search's looks and the time they may take: a deadline on the limits' clock.
struct TBudget {
    TLook Look;
    long long (*NowMs)();
    long long Deadline;

    bool Over() const { return Now() >= Deadline; }

    long long Now() const
    {
        if (NowMs)
            return NowMs();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

bool IsSaveName(const AnsiString& name)
{
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const auto startsWith = [&](const char* s, size_t at) {
        for (size_t i = 0; s[i]; ++i)
            if (lower(name[at + i]) != s[i])
                return false;
        return true;
    };
    return name.size() >= 7 && startsWith("user", 0) && startsWith(".qf", name.size() - 3);
}

// A folder listed as one look, with its identity, and its entries sorted by name so that the
// search runs the same way every time. False when no folder is there. A deadline that passes
// while it is read ends the read (inTime false): what was read until then comes unsorted, since
// a sort of a huge folder would overrun.
bool ReadFolder(const AnsiString& path, const TBudget& budget, std::vector<TFolderEntry>& entries,
                TFolderId& id, bool& inTime)
{
    entries.clear();
    LookOnce(budget.Look);
    TFileIdentity identity;
    const bool listed = ListFolder(
        path,
        [&](const TFolderEntry& e) {
            entries.push_back(e);
            inTime = !budget.Over();
            return inTime;
        },
        &identity);
    if (!listed)
        return false;
    id = IdOf(identity);
    if (inTime)
        std::sort(entries.begin(), entries.end(),
                  [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
    return true;
}

// Steam keeps the libraries on other disks in steamapps/libraryfolders.vdf; a game lies in the
// library it is installed in. Only a small regular file is read, never waited on, and only the
// paths this system can reach from its root count.
std::vector<AnsiString> SteamLibraries(const AnsiString& steam, TLook look)
{
    LookOnce(look);
    TByteBuffer bytes;
    std::vector<AnsiString> libraries;
    if (ReadWholeFile(PathIn(PathIn(steam, "steamapps"), "libraryfolders.vdf"), bytes, 1 << 20) !=
        TFileRead::Ok)
        return libraries;
    for (const AnsiString& path : SteamLibraryPaths(AnsiString(bytes.begin(), bytes.end())))
        if (IsAbsolutePath(path))
            libraries.push_back(path);
    return libraries;
}

// The places with the other libraries of each Steam place, after the last of each run of them.
std::vector<TSavePlace> WithSteamLibraries(const TSavePlaces& places, TLook look)
{
    std::vector<TSavePlace> list, libraries;
    for (const TSavePlace& place : places.List) {
        if (place.Library.empty()) {
            list.insert(list.end(), libraries.begin(), libraries.end());
            libraries.clear();
            list.push_back(place);
            continue;
        }
        list.push_back(place);
        const AnsiString steam = place.Base.substr(0, place.Base.size() - place.Library.size());
        for (const AnsiString& library : SteamLibraries(steam, look))
            libraries.push_back(
                {library + place.Library, place.EachEntry, place.Below, place.Kind, {}});
    }
    list.insert(list.end(), libraries.begin(), libraries.end());
    return list;
}

// A folder the search starts from, and which it is: its kind and its name (the Steam game's
// number in compatdata, the bottle's name, ".wine").
struct TRoot {
    AnsiString Path;
    TFolderId Id;
    AnsiString Label;
};

// Each real folder once. Stops at the deadline, between two looks, with the folders found until
// then (inTime false).
std::vector<TRoot> FindRoots(const TSavePlaces& places, const TBudget& budget, bool& inTime)
{
    std::vector<TRoot> roots;
    std::set<TFolderId> seen;
    const auto consider = [&](const AnsiString& path, const TSavePlace& place,
                              const AnsiString& name) {
        if (budget.Over()) {
            inTime = false;
            return false;
        }
        LookOnce(budget.Look);
        TFileIdentity identity;
        if (FolderIdentity(path, identity) && seen.insert(IdOf(identity)).second)
            roots.push_back({path, IdOf(identity), place.Kind + " " + name});
        return true;
    };
    std::vector<TFolderEntry> entries;
    for (const TSavePlace& place : WithSteamLibraries(places, budget.Look)) {
        if (!place.EachEntry) {
            if (!consider(place.Base + place.Below, place, ExtractFileName(place.Base)))
                break;
            continue;
        }
        TFolderId id;
        ReadFolder(place.Base, budget, entries, id, inTime);
        if (!inTime)
            break;
        for (const TFolderEntry& e : entries)
            if (!e.RegularFile &&
                !consider(PathIn(place.Base, e.Name) + place.Below, place, e.Name))
                return roots;
    }
    return roots;
}

// A save as found: the depth of its folder, its place, and when it was found there.
struct TFound {
    int Depth;
    size_t Root;
    size_t Order;
    AnsiString Path;
    AnsiString Folder;
};

// The folders of each root, searched breadth first. The roots take turns, and within a root the
// folders of its first level do (each with the folders below it, breadth first), so that neither
// a place nor a folder of one with tens of thousands of folders (a prefix's windows, a library of
// games) keeps the others' shallow saves from being found. A turn is one folder on a slow disk
// and as many as TurnMs allows on a fast one: a turn's folders lie side by side, so the kernel
// walks their paths through what it has just read, where a folder of each place in turn would
// have it walk every path cold.
class TSearch {
public:
    TSearch(const std::vector<TRoot>& roots, int maxDepth, const TBudget& budget)
        : FRoots(roots), FMaxDepth(maxDepth), FBudget(budget), FWork(roots.size())
    {
        for (size_t i = 0; i < roots.size(); ++i) {
            FVisited.insert(roots[i].Id);
            FWork[i].Lanes.push_back({{roots[i].Path, 0}});
        }
    }

    // False when the deadline cut it short.
    bool Run()
    {
        for (bool any = true; any;) {
            any = false;
            for (size_t root = 0; root < FRoots.size(); ++root) {
                std::deque<TQueued>* lane = FWork[root].NextLane();
                if (!lane)
                    continue;
                const long long turnEnd = FBudget.Now() + TurnMs;
                do {
                    if (FBudget.Over())
                        return false;
                    const TQueued folder = std::move(lane->front());
                    lane->pop_front();
                    if (!Search(root, folder, *lane))
                        return false;
                } while (!lane->empty() && FBudget.Now() < turnEnd);
                any = true;
            }
        }
        return true;
    }

    std::vector<TFound>& Found() { return FFound; }

private:
    // The longest turn: on a clock of whole milliseconds, one to two.
    static constexpr long long TurnMs = 2;

    struct TQueued {
        AnsiString Path;
        int Depth;
    };

    // A root's folders still to be searched: one lane for each folder of its first level. The
    // lanes the root's own folder adds during its turn leave that turn's lane where it is.
    struct TWork {
        std::deque<std::deque<TQueued>> Lanes;
        size_t Next = 0;

        // The lane whose turn it is, the empty ones dropped; none when all are done.
        std::deque<TQueued>* NextLane()
        {
            while (!Lanes.empty()) {
                Next %= Lanes.size();
                if (!Lanes[Next].empty())
                    return &Lanes[Next++];
                Lanes.erase(Lanes.begin() + static_cast<std::ptrdiff_t>(Next));
            }
            return nullptr;
        }
    };

    // Only a regular file (or a link to one) is a save: a FIFO or a device by that name is never
    // listed, so nothing that opens a listed save can hang on it. A name the listing does not
    // tell is asked, within the budget.
    bool IsSave(const TFolderEntry& e, const AnsiString& path, bool& inTime) const
    {
        if (e.RegularFile)
            return true;
        if (!inTime || FBudget.Over()) {
            inTime = false;
            return false;
        }
        LookOnce(FBudget.Look);
        return IsFileAt(path);
    }

    // One folder: its saves, and its folders queued. A folder already searched (a link, a loop)
    // is passed over; the deadline inside it keeps the saves that the names read until then
    // show, with no further look.
    bool Search(size_t root, const TQueued& folder, std::deque<TQueued>& lane)
    {
        bool inTime = true;
        TFolderId id;
        if (!ReadFolder(folder.Path, FBudget, FEntries, id, inTime))
            return inTime;
        if (folder.Depth > 0 && !FVisited.insert(id).second)
            return inTime;
        for (const TFolderEntry& e : FEntries) {
            const bool saveName = !e.Folder && IsSaveName(e.Name);
            if (!saveName && (e.RegularFile || folder.Depth >= FMaxDepth))
                continue;
            const AnsiString path = PathIn(folder.Path, e.Name);
            if (saveName && IsSave(e, path, inTime)) {
                FFound.push_back({folder.Depth, root, FFound.size(), path, folder.Path});
                continue;
            }
            if (!e.RegularFile && inTime && folder.Depth < FMaxDepth) {
                if (folder.Depth == 0)
                    FWork[root].Lanes.push_back({{path, 1}});
                else
                    lane.push_back({path, folder.Depth + 1});
            }
        }
        return inTime;
    }

    const std::vector<TRoot>& FRoots;
    const int FMaxDepth;
    const TBudget& FBudget;
    std::vector<TWork> FWork;
    std::set<TFolderId> FVisited;
    std::vector<TFolderEntry> FEntries;
    std::vector<TFound> FFound;
};

// Each folder named after its root, and where a root holds saves in more than one folder, after
// the folder below it too (the root's own name for the root itself).
std::vector<TSaveFolder> NamedFolders(const std::vector<TFound>& found,
                                      const std::vector<TRoot>& roots)
{
    std::vector<TSaveFolder> folders;
    std::vector<size_t> rootOf;
    std::vector<int> perRoot(roots.size());
    std::set<AnsiString> seen;
    for (const TFound& f : found)
        if (seen.insert(f.Folder).second) {
            folders.push_back({f.Folder, ""});
            rootOf.push_back(f.Root);
            ++perRoot[f.Root];
        }
    for (size_t i = 0; i < folders.size(); ++i) {
        const TRoot& root = roots[rootOf[i]];
        TSaveFolder& f = folders[i];
        f.Name = root.Label + " のセーブデータ";
        if (perRoot[rootOf[i]] > 1)
            f.Name += "（" +
                      (f.Path == root.Path ? ExtractFileName(root.Path)
                                           : f.Path.substr(root.Path.size() + 1)) +
                      "）";
    }
    return folders;
}

// A path as Steam writes it in the registry ("c:/program files (x86)/steam") with this
// system's separator.
AnsiString NativePath(AnsiString path)
{
    std::replace(path.begin(), path.end(), '/', PathDelim);
    return path;
}

} // namespace

TWinePlaces TWinePlaces::FromEnvironment()
{
    // On Windows no such path counts: the Wine places are Linux's alone.
    const auto absolute = [](const char* name) {
        const char* v = std::getenv(name);
        AnsiString s = v && v[0] == '/' && IsAbsolutePath(v) ? v : "";
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return {absolute("HOME"), absolute("WINEPREFIX")};
}

TSavePlaces WinePlaces(const TWinePlaces& places)
{
    TSavePlaces wine;
    std::vector<TSavePlace>& list = wine.List;
    if (!places.WinePrefix.empty())
        list.push_back({places.WinePrefix, false, "/drive_c", "Wine", {}});
    if (places.Home.empty())
        return wine;
    const AnsiString& h = places.Home;
    list.push_back({h + "/.wine", false, "/drive_c", "Wine", {}});
    const std::pair<AnsiString, const char*> steams[] = {
        {h + "/.local/share/Steam", "Proton"},
        {h + "/.steam/steam", "Proton"},
        {h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam", "Proton (Flatpak)"}};
    const AnsiString compatdata = "/steamapps/compatdata";
    for (const auto& [steam, kind] : steams)
        list.push_back({steam + compatdata, true, "/pfx/drive_c", kind, compatdata});
    list.push_back({h + "/Games", true, "/drive_c", "Lutris", {}});
    list.push_back({h + "/.local/share/bottles/bottles", true, "/drive_c", "Bottles", {}});
    list.push_back({h + "/.var/app/com.usebottles.bottles/data/bottles/bottles",
                    true,
                    "/drive_c",
                    "Bottles (Flatpak)",
                    {}});
    list.push_back({h + "/.PlayOnLinux/wineprefix", true, "/drive_c", "PlayOnLinux", {}});
    return wine;
}

TWindowsPlaces TWindowsPlaces::FromSystem()
{
    TWindowsPlaces places;
    const AnsiString steams[] = {
        SystemRegistryString(HKEY_CURRENT_USER, "Software\\Valve\\Steam", "SteamPath"),
        SystemRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Valve\\Steam",
                             "InstallPath")};
    for (const AnsiString& steam : steams)
        if (IsAbsolutePath(steam))
            places.Steams.push_back(steam);
    places.InstallFolders = ProgramFolders();
    places.LocalAppData = UserDataFolder();
    return places;
}

TSavePlaces WindowsPlaces(const TWindowsPlaces& places)
{
    TSavePlaces windows;
    const AnsiString common = PathIn(PathIn("", "steamapps"), "common");
    for (const AnsiString& steam : places.Steams)
        windows.List.push_back({NativePath(steam) + common, true, "", "Steam", common});
    // Windows turns an old program's writes into its install folder aside into the same path
    // below the VirtualStore, without the drive: C:\Program Files (x86)\Maker\Game is
    // %LOCALAPPDATA%\VirtualStore\Program Files (x86)\Maker\Game.
    if (!places.LocalAppData.empty())
        for (const AnsiString& folder : places.InstallFolders) {
            const AnsiString path = NativePath(folder);
            const size_t drive = path.find(':') == 1 ? 2 : 0;
            windows.List.push_back(
                {PathIn(places.LocalAppData, "VirtualStore") + path.substr(drive),
                 true,
                 "",
                 "VirtualStore",
                 {}});
        }
    for (const AnsiString& folder : places.InstallFolders)
        windows.List.push_back({NativePath(folder), true, "", ExtractFileName(folder), {}});
    return windows;
}

TSavePlaces SystemSavePlaces()
{
    TSavePlaces places = WinePlaces(TWinePlaces::FromEnvironment());
    const TSavePlaces windows = WindowsPlaces(TWindowsPlaces::FromSystem());
    places.List.insert(places.List.end(), windows.List.begin(), windows.List.end());
    return places;
}

std::vector<AnsiString> SteamLibraryPaths(const AnsiString& vdf)
{
    std::vector<AnsiString> tokens;
    for (size_t i = vdf.find('"'); i != AnsiString::npos; i = vdf.find('"', i + 1)) {
        AnsiString token;
        for (++i; i < vdf.size() && vdf[i] != '"'; ++i)
            token += vdf[i] == '\\' && i + 1 < vdf.size() ? vdf[++i] : vdf[i];
        tokens.push_back(token);
    }
    std::vector<AnsiString> paths;
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == "path" && !tokens[i + 1].empty())
            paths.push_back(tokens[++i]);
    return paths;
}

std::vector<AnsiString> SearchedFolders(const TSavePlaces& places)
{
    bool inTime = true;
    std::vector<AnsiString> paths;
    const TBudget unbounded{nullptr, nullptr, std::numeric_limits<long long>::max()};
    for (const TRoot& root : FindRoots(places, unbounded, inTime))
        paths.push_back(root.Path);
    return paths;
}

TSaveSearch FindSaves(const TSavePlaces& places, const TSaveSearchLimits& limits)
{
    const TBudget clock{limits.Look, limits.NowMs, 0};
    const long long start = clock.Now();
    // The roots are found within half the budget, so that a folder of hundreds of thousands of
    // Steam games leaves the roots found before it the other half to be searched.
    const TBudget rootBudget{limits.Look, limits.NowMs, start + limits.BudgetMs / 2};
    const TBudget budget{limits.Look, limits.NowMs, start + limits.BudgetMs};
    TSaveSearch found;
    const std::vector<TRoot> roots = FindRoots(places, rootBudget, found.Complete);
    TSearch search(roots, limits.MaxDepth, budget);
    found.Complete = search.Run() && found.Complete;
    // Shallow first: a save lies near the top of its place more often than deep in it.
    std::vector<TFound>& saves = search.Found();
    std::sort(saves.begin(), saves.end(), [](const TFound& a, const TFound& b) {
        return std::tie(a.Depth, a.Root, a.Order) < std::tie(b.Depth, b.Root, b.Order);
    });
    for (const TFound& f : saves)
        found.Saves.push_back(f.Path);
    found.Folders = NamedFolders(saves, roots);
    return found;
}

std::function<std::vector<TSaveFolder>()> SaveFolderSearch()
{
    return [places = SystemSavePlaces()] { return FindSaves(places).Folders; };
}
