// Where the game's saves lie on this machine. The game is a Windows program. On Linux it runs in
// a Wine or Proton prefix, and its saves ("User*.qf") sit somewhere below that prefix's drive_c,
// a place nobody finds by hand: the finder looks in the prefixes that Wine, Steam's Proton
// (native and Flatpak), Lutris, Bottles (native and Flatpak) and PlayOnLinux make. On Windows the
// saves lie in the game's install folder, or where Windows turned an old program's writes there
// aside (the VirtualStore): the finder looks in Steam's libraries, Program Files and the
// VirtualStore. Each place is searched breadth first, to a bounded depth and within a time
// budget for the whole search, so that a huge place cannot hold up its caller. It only reads
// folders (no file is opened) and keeps no state, so a window can run it on a worker thread:
// take the places on the GUI thread (SystemSavePlaces reads the environment), search on the
// worker.
//
// Every real folder is searched once: a prefix reached through two names (~/.steam/steam links
// to ~/.local/share/Steam), a Steam library inside Program Files, or a symlink loop inside a
// place is followed once and then skipped.
#pragma once

#include "rtl/sysutils.h"

#include <functional>
#include <vector>

// One kind of place the search starts from: the folder Base itself, or each folder in Base (a
// prefix of Steam's compatdata, a game of Steam's common), with Below appended ("/pfx/drive_c").
// Kind names what made it and is the first word of its folders' names ("Proton").
struct TSavePlace {
    AnsiString Base;
    bool EachEntry = false;
    AnsiString Below;
    AnsiString Kind;
    // When set, Base is a Steam folder with this appended ("/steamapps/compatdata"): the other
    // libraries that its steamapps/libraryfolders.vdf names are places of the same kind, with the
    // same appended, after the last of the Steam places that stand together in the list.
    AnsiString Library;
};

struct TSavePlaces {
    std::vector<TSavePlace> List;
};

// Linux's inputs: the user's home folder and $WINEPREFIX.
struct TWinePlaces {
    AnsiString Home;       // absolute, or empty for none
    AnsiString WinePrefix; // absolute, or empty for none

    // $HOME and $WINEPREFIX; a value that is not an absolute POSIX path counts as none (and so
    // does every value on Windows, where a path from '/' starts at the current drive).
    static TWinePlaces FromEnvironment();
};

// The drive_c folders of the prefixes of `places`, in this order: $WINEPREFIX, ~/.wine, Steam's
// compatdata/*/pfx (~/.local/share/Steam, ~/.steam/steam, the Flatpak Steam, then the other
// libraries that their steamapps/libraryfolders.vdf names), ~/Games/*, Bottles' bottles/*
// (native, Flatpak), ~/.PlayOnLinux/wineprefix/*.
TSavePlaces WinePlaces(const TWinePlaces& places);

// Windows' inputs: Steam's folders (the registry's SteamPath and InstallPath), the install
// folders (%ProgramFiles%, %ProgramFiles(x86)%) and %LOCALAPPDATA%.
struct TWindowsPlaces {
    std::vector<AnsiString> Steams;
    std::vector<AnsiString> InstallFolders;
    AnsiString LocalAppData;

    // As this system gives them: none of the first two where it is not Windows.
    static TWindowsPlaces FromSystem();
};

// The games of Steam's libraries (steamapps/common/*, of each Steam folder and the libraries its
// libraryfolders.vdf names), the VirtualStore's copy of each install folder
// (%LOCALAPPDATA%/VirtualStore/Program Files*/*), then each install folder's programs, in this
// order. A path written with '/' (as Steam writes SteamPath) is given this system's separator.
TSavePlaces WindowsPlaces(const TWindowsPlaces& places);

// The places of this user on this system: the Wine places of the environment and the Windows
// places of the system (each system has only its own).
TSavePlaces SystemSavePlaces();

// The "path" values of a libraryfolders.vdf's text, a tree of quoted keys and values in which a
// backslash escapes the next character ("D:\\SteamLibrary" is D:\SteamLibrary), in their order.
std::vector<AnsiString> SteamLibraryPaths(const AnsiString& vdf);

struct TSaveSearchLimits {
    int MaxDepth = 8;   // folder levels below a place's folder that are searched (itself is 0)
    int BudgetMs = 200; // the whole search, from the call to its return
    // Called before each look at the disk (a folder listed, a name asked what stands there); a
    // test puts a slow one here.
    void (*Look)() = nullptr;
    // The clock the budget is counted on, in milliseconds (the system's steady clock when none).
    // A test's slow disk advances a clock of its own at each look, so that where the budget ends
    // does not hang on how busy the machine is.
    long long (*NowMs)() = nullptr;
};

// A folder that holds saves, with a name that tells a player which place it lies in: the kind of
// place and which one ("Proton 4711 のセーブデータ", for the Steam game 4711), and the folder
// below the place where that place holds saves in more than one folder. Folders of two places
// are often named alike ("Game"), so the folder's own name would not tell them apart.
struct TSaveFolder {
    AnsiString Path;
    AnsiString Name; // UTF-8
};

struct TSaveSearch {
    // Every save found, each once: the shallow ones first (by the depth of their folder below
    // its place), those of one depth in the order of the places and of the search.
    std::vector<AnsiString> Saves;
    std::vector<TSaveFolder> Folders; // the folders that hold them, in the same order, each once
    // False when the time budget cut the search short: the saves are those found until then.
    bool Complete = true;
};

// The folders of `places` that are searched, each real folder once, in their order.
std::vector<AnsiString> SearchedFolders(const TSavePlaces& places);

// The regular files whose names match User*.qf (ASCII case ignored, as on the system the game
// runs on) below the folders of `places`. The places share the budget by turns (a folder on a
// slow disk, a couple of milliseconds of folders on a fast one), so that one with a huge shallow
// level never keeps another's shallow saves from being found.
TSaveSearch FindSaves(const TSavePlaces& places, const TSaveSearchLimits& limits = {});

// The search for an open dialog's sidebar: the places of this user taken now (on the GUI
// thread), the folders that hold saves found when it is called (on a worker).
std::function<std::vector<TSaveFolder>()> SaveFolderSearch();
