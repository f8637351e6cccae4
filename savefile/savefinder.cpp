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

bool StatFolder(const AnsiString& path, TFolderId& id)
{
    TFileIdentity identity;
    if (!FolderIdentity(path, identity))
        return false;
    id = {identity.Volume, identity.Object};
    return true;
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
// False when the deadline passed while the folder was read.
bool ReadFolder(const AnsiString& path, TClock::time_point deadline, std::vector<TEntry>& entries)
{
    entries.clear();
    bool inTime = true;
    ListFolder(path, [&](const TFolderEntry& e) {
        entries.push_back(e);
        inTime = TClock::now() < deadline;
        return inTime;
    });
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    return inTime;
}

// The places where each kind of prefix lives: base, whether each folder in base is a prefix of
// its own (else base is the prefix), and the part below that folder.
struct TPrefixPlace {
    AnsiString Base;
    bool EachEntry;
    const char* Below;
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
        list.push_back({places.WinePrefix, false, ""});
    if (places.Home.empty())
        return list;
    const AnsiString& h = places.Home;
    list.push_back({h + "/.wine", false, ""});
    const AnsiString steams[] = {h + "/.local/share/Steam", h + "/.steam/steam",
                                 h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam"};
    for (const AnsiString& steam : steams)
        list.push_back({steam + "/steamapps/compatdata", true, "/pfx"});
    for (const AnsiString& steam : steams)
        for (const AnsiString& library : SteamLibraries(steam))
            list.push_back({library + "/steamapps/compatdata", true, "/pfx"});
    list.push_back({h + "/Games", true, ""});
    list.push_back({h + "/.local/share/bottles/bottles", true, ""});
    list.push_back({h + "/.var/app/com.usebottles.bottles/data/bottles/bottles", true, ""});
    list.push_back({h + "/.PlayOnLinux/wineprefix", true, ""});
    return list;
}

// The prefixes with their drive_c folders, each real drive_c once.
struct TPrefix {
    AnsiString Path;
    AnsiString DriveC;
    TFolderId Id;
};

std::vector<TPrefix> FindPrefixes(const TWinePlaces& places, TClock::time_point deadline,
                                  bool& inTime)
{
    std::vector<TPrefix> prefixes;
    std::set<TFolderId> seen;
    const auto consider = [&](const AnsiString& prefix) {
        TPrefix p{prefix, prefix + "/drive_c", {}};
        if (StatFolder(p.DriveC, p.Id) && seen.insert(p.Id).second)
            prefixes.push_back(p);
    };
    std::vector<TEntry> entries;
    for (const TPrefixPlace& place : PrefixPlaces(places)) {
        if (!place.EachEntry) {
            consider(place.Base);
            continue;
        }
        inTime = ReadFolder(place.Base, deadline, entries) && inTime;
        for (const TEntry& e : entries)
            consider(place.Base + "/" + e.Name + place.Below);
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
    for (const TPrefix& p : FindPrefixes(places, TClock::time_point::max(), inTime))
        paths.push_back(p.Path);
    return paths;
}

TSaveSearch FindWineSaves(const TWinePlaces& places, const TSaveSearchLimits& limits)
{
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(limits.BudgetMs);
    TSaveSearch found;
    struct TQueued {
        AnsiString Path;
        int Depth;
    };
    // Breadth first over all prefixes at once: the shallow folders, where saves usually lie, of
    // every prefix come before the deep ones of any, so a budget cut loses the least likely.
    std::deque<TQueued> queue;
    std::set<TFolderId> visited;
    for (const TPrefix& p : FindPrefixes(places, deadline, found.Complete)) {
        visited.insert(p.Id);
        queue.push_back({p.DriveC, 0});
    }
    std::set<AnsiString> folders;
    std::vector<TEntry> entries;
    while (!queue.empty() && found.Complete) {
        const TQueued folder = std::move(queue.front());
        queue.pop_front();
        found.Complete = ReadFolder(folder.Path, deadline, entries);
        for (const TEntry& e : entries) {
            if (TClock::now() >= deadline) {
                found.Complete = false;
                break;
            }
            const AnsiString path = folder.Path + "/" + e.Name;
            TFolderId id;
            if (!e.RegularFile && StatFolder(path, id)) {
                if (folder.Depth < limits.MaxDepth && visited.insert(id).second)
                    queue.push_back({path, folder.Depth + 1});
                continue;
            }
            if (!IsSaveName(e.Name))
                continue;
            // Only a regular file (or a link to one) is a save: a FIFO or a device by that name
            // is never listed, so nothing that opens a listed save can hang on it.
            if (!e.RegularFile && !IsFileAt(path))
                continue;
            found.Saves.push_back(path);
            if (folders.insert(folder.Path).second)
                found.Folders.push_back(folder.Path);
        }
    }
    return found;
}

std::function<std::vector<AnsiString>()> SaveFolderSearch()
{
    return [places = TWinePlaces::FromEnvironment()] { return FindWineSaves(places).Folders; };
}
