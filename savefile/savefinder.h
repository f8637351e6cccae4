// Where the game's saves lie on this machine. The game is a Windows program, so on Linux it runs
// in a Wine or Proton prefix, and its saves ("User*.qf") sit somewhere below that prefix's
// drive_c, a place nobody finds by hand. The finder looks in the prefixes that Wine, Steam's
// Proton (native and Flatpak), Lutris, Bottles (native and Flatpak) and PlayOnLinux make, each
// searched below drive_c breadth first, to a bounded depth and within a time budget for the whole
// search, so that a huge prefix cannot hold up its caller. It only reads folders (no file is
// opened) and keeps no state, so a window can run it on a worker thread: take the places on the
// GUI thread (FromEnvironment reads the environment), search on the worker.
//
// Every real folder is searched once: a prefix reached through two names (~/.steam/steam links
// to ~/.local/share/Steam) or a symlink loop inside a prefix is followed once and then skipped.
#pragma once

#include "rtl/sysutils.h"

#include <functional>
#include <vector>

// The inputs of the search: the user's home folder and $WINEPREFIX.
struct TWinePlaces {
    AnsiString Home;       // absolute, or empty for none
    AnsiString WinePrefix; // absolute, or empty for none

    // $HOME and $WINEPREFIX; a value that is not an absolute path counts as none.
    static TWinePlaces FromEnvironment();
};

struct TSaveSearchLimits {
    int MaxDepth = 8;   // folder levels below drive_c that are searched (drive_c itself is 0)
    int BudgetMs = 200; // the whole search, from the call to its return
    // Called before each look at a name (what stands there); a test puts a slow one here.
    void (*Look)() = nullptr;
};

// A folder that holds saves, with a name that tells a player which prefix it lies in: the kind
// of prefix and which one ("Proton 4711 のセーブデータ", for the Steam game 4711), and the folder
// below drive_c where that prefix holds saves in more than one folder. Folders of two prefixes
// are often named alike ("Game"), so the folder's own name would not tell them apart.
struct TSaveFolder {
    AnsiString Path;
    AnsiString Name; // UTF-8
};

struct TSaveSearch {
    std::vector<AnsiString> Saves;    // every save found, in the order of the search, each once
    std::vector<TSaveFolder> Folders; // the folders that hold them, in the same order, each once
    // False when the time budget cut the search short: the saves are those found until then.
    bool Complete = true;
};

// The prefix folders of `places` that hold a drive_c, in this order: $WINEPREFIX, ~/.wine,
// Steam's compatdata/*/pfx (~/.local/share/Steam, ~/.steam/steam, the Flatpak Steam, then the
// other libraries that their steamapps/libraryfolders.vdf names), ~/Games/*, Bottles'
// bottles/* (native, Flatpak), ~/.PlayOnLinux/wineprefix/*; each real folder once.
std::vector<AnsiString> WinePrefixes(const TWinePlaces& places);

// The regular files whose names match User*.qf (ASCII case ignored, as on the system the game
// runs on) below the drive_c of every prefix of `places`.
TSaveSearch FindWineSaves(const TWinePlaces& places, const TSaveSearchLimits& limits = {});

// The search for an open dialog's sidebar: the places of this user taken now (on the GUI
// thread), the folders that hold saves found when it is called (on a worker).
std::function<std::vector<TSaveFolder>()> SaveFolderSearch();
