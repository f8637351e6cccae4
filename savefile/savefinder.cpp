#include "savefile/savefinder.h"

#include "rtl/fileread.h"
#include "rtl/folder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <set>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

// A real folder, whatever name it was reached by.
using TFolderId = std::pair<uint64_t, uint64_t>;

using TLook = void (*)();

bool StatFolder(TLook look, const AnsiString& path, TFolderId& id)
{
    if (look)
        look();
    TFileIdentity identity;
    if (!FolderIdentity(path, identity))
        return false;
    id = {identity.Volume, identity.Object};
    return true;
}

bool IsFileLooked(TLook look, const AnsiString& path)
{
    if (look)
        look();
    return IsFileAt(path);
}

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

using TEntry = TFolderEntry;

// The entries of a folder sorted by name, so that the search runs the same way every time.
// False when the deadline passed while the folder was read: what was read then comes unsorted,
// since the caller stops before its first entry (a sort of a huge folder would overrun).
bool ReadFolder(const AnsiString& path, TClock::time_point deadline, std::vector<TEntry>& entries)
{
    entries.clear();
    bool inTime = true;
    ListFolder(path, [&](const TFolderEntry& e) {
        entries.push_back(e);
        inTime = TClock::now() < deadline;
        return inTime;
    });
    if (inTime)
        std::sort(entries.begin(), entries.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return inTime;
}

// The places where each kind of prefix lives: base, whether each folder in base is a prefix of
// its own (else base is the prefix), the part below that folder, and the program that made it.
struct TPrefixPlace {
    AnsiString Base;
    bool EachEntry;
    const char* Below;
    const char* Kind;
};

// Steam keeps the libraries on other disks in steamapps/libraryfolders.vdf, a tree of quoted
// keys and values ("path" "/mnt/games/SteamLibrary"); a game's prefix lies in the library it is
// installed in. Only a small regular file is read, never waited on.
std::vector<AnsiString> SteamLibraries(const AnsiString& steam)
{
    std::vector<AnsiString> libraries;
    TByteBuffer bytes;
    if (ReadWholeFile(steam + "/steamapps/libraryfolders.vdf", bytes, 1 << 20) != TFileRead::Ok)
        return libraries;
    const AnsiString text(bytes.begin(), bytes.end());
    std::vector<AnsiString> tokens;
    for (size_t i = text.find('"'); i != AnsiString::npos; i = text.find('"', i + 1)) {
        AnsiString token;
        for (++i; i < text.size() && text[i] != '"'; ++i)
            token += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
        tokens.push_back(token);
    }
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == "path" && !tokens[i + 1].empty() && tokens[i + 1][0] == '/')
            libraries.push_back(tokens[++i]);
    return libraries;
}

std::vector<TPrefixPlace> PrefixPlaces(const TWinePlaces& places)
{
    std::vector<TPrefixPlace> list;
    if (!places.WinePrefix.empty())
        list.push_back({places.WinePrefix, false, "", "Wine"});
    if (places.Home.empty())
        return list;
    const AnsiString& h = places.Home;
    list.push_back({h + "/.wine", false, "", "Wine"});
    const std::pair<AnsiString, const char*> steams[] = {
        {h + "/.local/share/Steam", "Proton"},
        {h + "/.steam/steam", "Proton"},
        {h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam", "Proton (Flatpak)"}};
    for (const auto& [steam, kind] : steams)
        list.push_back({steam + "/steamapps/compatdata", true, "/pfx", kind});
    for (const auto& [steam, kind] : steams)
        for (const AnsiString& library : SteamLibraries(steam))
            list.push_back({library + "/steamapps/compatdata", true, "/pfx", kind});
    list.push_back({h + "/Games", true, "", "Lutris"});
    list.push_back({h + "/.local/share/bottles/bottles", true, "", "Bottles"});
    list.push_back({h + "/.var/app/com.usebottles.bottles/data/bottles/bottles", true, "",
                    "Bottles (Flatpak)"});
    list.push_back({h + "/.PlayOnLinux/wineprefix", true, "", "PlayOnLinux"});
    return list;
}

// The prefixes with their drive_c folders, each real drive_c once, and which each is: its kind
// and its folder's name (the Steam game's number in compatdata, the bottle's name, ".wine").
struct TPrefix {
    AnsiString Path;
    AnsiString DriveC;
    TFolderId Id;
    AnsiString Label;
};

// Stops at the deadline, between two looks, with the prefixes found until then (inTime false).
std::vector<TPrefix> FindPrefixes(const TWinePlaces& places, TLook look,
                                  TClock::time_point deadline, bool& inTime)
{
    std::vector<TPrefix> prefixes;
    std::set<TFolderId> seen;
    const auto consider = [&](const AnsiString& prefix, const TPrefixPlace& place,
                              const AnsiString& name) {
        if (TClock::now() >= deadline) {
            inTime = false;
            return false;
        }
        TPrefix p{prefix, prefix + "/drive_c", {}, AnsiString(place.Kind) + " " + name};
        if (StatFolder(look, p.DriveC, p.Id) && seen.insert(p.Id).second)
            prefixes.push_back(p);
        return true;
    };
    std::vector<TEntry> entries;
    for (const TPrefixPlace& place : PrefixPlaces(places)) {
        if (!place.EachEntry) {
            if (!consider(place.Base, place, place.Base.substr(place.Base.rfind('/') + 1)))
                break;
            continue;
        }
        if (!ReadFolder(place.Base, deadline, entries)) {
            inTime = false;
            break;
        }
        for (const TEntry& e : entries)
            if (!consider(place.Base + "/" + e.Name + place.Below, place, e.Name))
                return prefixes;
    }
    return prefixes;
}

} // namespace

TWinePlaces TWinePlaces::FromEnvironment()
{
    const auto absolute = [](const char* name) {
        const char* v = std::getenv(name);
        AnsiString s = v && v[0] == '/' ? v : "";
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return {absolute("HOME"), absolute("WINEPREFIX")};
}

std::vector<AnsiString> WinePrefixes(const TWinePlaces& places)
{
    bool inTime = true;
    std::vector<AnsiString> paths;
    for (const TPrefix& p : FindPrefixes(places, nullptr, TClock::time_point::max(), inTime))
        paths.push_back(p.Path);
    return paths;
}

TSaveSearch FindWineSaves(const TWinePlaces& places, const TSaveSearchLimits& limits)
{
    const TClock::time_point start = TClock::now();
    const TClock::time_point deadline = start + std::chrono::milliseconds(limits.BudgetMs);
    // The prefixes are found within half the budget, so that a folder of hundreds of thousands
    // of Steam games leaves the prefixes found before it the other half to be searched.
    const TClock::time_point prefixDeadline =
        start + std::chrono::milliseconds(limits.BudgetMs / 2);
    TSaveSearch found;
    struct TQueued {
        AnsiString Path;
        int Depth;
        size_t Prefix;
    };
    // Breadth first over all prefixes at once: the shallow folders, where saves usually lie, of
    // every prefix come before the deep ones of any, so a budget cut loses the least likely.
    std::deque<TQueued> queue;
    std::set<TFolderId> visited;
    const std::vector<TPrefix> prefixes =
        FindPrefixes(places, limits.Look, prefixDeadline, found.Complete);
    for (size_t i = 0; i < prefixes.size(); ++i) {
        visited.insert(prefixes[i].Id);
        queue.push_back({prefixes[i].DriveC, 0, i});
    }
    std::set<AnsiString> folders;
    std::vector<size_t> folderPrefix;                // of each folder found
    std::vector<int> prefixFolders(prefixes.size()); // folders found in each prefix
    std::vector<TEntry> entries;
    bool inTime = true;
    while (!queue.empty() && inTime) {
        const TQueued folder = std::move(queue.front());
        queue.pop_front();
        inTime = ReadFolder(folder.Path, deadline, entries);
        for (const TEntry& e : entries) {
            if (!inTime || TClock::now() >= deadline) {
                inTime = false;
                break;
            }
            const AnsiString path = folder.Path + "/" + e.Name;
            TFolderId id;
            if (!e.RegularFile && StatFolder(limits.Look, path, id)) {
                if (folder.Depth < limits.MaxDepth && visited.insert(id).second)
                    queue.push_back({path, folder.Depth + 1, folder.Prefix});
                continue;
            }
            if (!IsSaveName(e.Name))
                continue;
            // Only a regular file (or a link to one) is a save: a FIFO or a device by that name
            // is never listed, so nothing that opens a listed save can hang on it.
            if (!e.RegularFile && !IsFileLooked(limits.Look, path))
                continue;
            found.Saves.push_back(path);
            if (folders.insert(folder.Path).second) {
                found.Folders.push_back({folder.Path, ""});
                folderPrefix.push_back(folder.Prefix);
                ++prefixFolders[folder.Prefix];
            }
        }
    }
    for (size_t i = 0; i < found.Folders.size(); ++i) {
        const TPrefix& prefix = prefixes[folderPrefix[i]];
        TSaveFolder& f = found.Folders[i];
        f.Name = prefix.Label + " のセーブデータ";
        if (prefixFolders[folderPrefix[i]] > 1)
            f.Name += "（" +
                      (f.Path == prefix.DriveC ? AnsiString("drive_c")
                                               : f.Path.substr(prefix.DriveC.size() + 1)) +
                      "）";
    }
    found.Complete = found.Complete && inTime;
    return found;
}

std::function<std::vector<TSaveFolder>()> SaveFolderSearch()
{
    return [places = TWinePlaces::FromEnvironment()] { return FindWineSaves(places).Folders; };
}
