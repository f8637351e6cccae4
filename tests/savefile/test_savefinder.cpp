// The save finder on a fake home with a prefix of every kind, links between them and loops
// inside them, names that only look like saves, and saves too deep to be searched.
#include "savefile/savefinder.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TPlanted {
    const char* path; // below the fake home; a leading "@" is below the fake $WINEPREFIX
    bool found;
};

const TPlanted Planted[] = {
    {"@/drive_c/Game/User1.qf", true},
    {".wine/drive_c/Program Files/Maker/Game/User1.qf", true},
    {".wine/drive_c/Program Files/Maker/Game/USER2.QF", true},
    {".wine/drive_c/Program Files/Maker/Game/user.qf", true},
    {".wine/drive_c/Program Files/Maker/Game/User1.qf.bak", false},
    {".wine/drive_c/Program Files/Maker/Game/Save1.qf", false},
    {".wine/drive_c/Program Files/Maker/Game/User1.BAK", false},
    {".wine/User1.qf", false}, // beside drive_c, not below it
    {".local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/users/steamuser/Documents/Game/User3.qf",
     true},
    {".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Game/User1.qf",
     true},
    // A Steam library on another disk, named in Steam's libraryfolders.vdf, and one not named.
    {"Disk 2/Steam\"Library/steamapps/compatdata/99/pfx/drive_c/Game/User1.qf", true},
    {"Disk 3/SteamLibrary/steamapps/compatdata/98/pfx/drive_c/Game/User1.qf", false},
    {"Games/lutris-game/drive_c/GOG Games/Game/User1.qf", true},
    {"Games/not-a-prefix/Game/User1.qf", false},
    {".local/share/bottles/bottles/Game/drive_c/Game/User1.qf", true},
    {".var/app/com.usebottles.bottles/data/bottles/bottles/Game/drive_c/Game/User1.qf", true},
    {".PlayOnLinux/wineprefix/Game/drive_c/Game/User1.qf", true},
    {"Documents/Game/User1.qf", false}, // no prefix at all
    // Folder depth 8 below drive_c is the deepest searched.
    {".wine/drive_c/1/2/3/4/5/6/7/8/User1.qf", true},
    {".wine/drive_c/1/2/3/4/5/6/7/8/9/User1.qf", false},
};

struct SaveFinderTest : ::testing::Test {
    testfiles::TTempDir dir;
    TWinePlaces places{dir / "home", dir / "prefix"};
    const TSavePlaces searched = WinePlaces(places);

    std::string Real(const char* planted) const
    {
        return planted[0] == '@' ? places.WinePrefix + (planted + 1) : places.Home + "/" + planted;
    }
    void SetUp() override
    {
        for (const TPlanted& p : Planted) {
            fs::create_directories(fs::path(Real(p.path)).parent_path());
            testfiles::WriteBytes(Real(p.path), {'q', 'f'});
        }
        fs::create_directories(places.Home + "/.local/share/bottles/bottles/Empty/drive_c");
        // Steam's own folder is library 0; a quote in a path is escaped.
        std::ofstream(places.Home + "/.local/share/Steam/steamapps/libraryfolders.vdf")
            << "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" << places.Home
            << "/.local/share/Steam\"\n\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\""
            << places.Home
            << "/Disk 2/Steam\\\"Library\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"4711\"\t\t\"0\"\n\t\t}\n\t}\n}\n";
        // ~/.steam/steam is the same Steam as ~/.local/share/Steam, and a Lutris game may be a
        // link to another prefix: neither is searched twice.
        fs::create_directories(places.Home + "/.steam");
        fs::create_directory_symlink("../.local/share/Steam", places.Home + "/.steam/steam");
        fs::create_directory_symlink(places.WinePrefix, places.Home + "/Games/linked");
        // Loops inside a prefix: to its own drive_c, and to the folder above.
        const std::string game = places.Home + "/.wine/drive_c/Program Files/Maker/Game";
        fs::create_directory_symlink(places.Home + "/.wine/drive_c", game + "/loop");
        fs::create_directory_symlink("..", game + "/up");
        // Names of saves that are not files.
        mkfifo((game + "/User7.qf").c_str(), 0600);
        fs::create_directory(game + "/User8.qf");
        fs::create_symlink("/dev/zero", game + "/User9.qf");
        fs::create_symlink("nowhere", game + "/User6.qf");
    }
};

std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(SaveFinderTest, FindsTheRegularSavesBelowEveryPrefixsDriveCOnceAndNothingElse)
{
    std::vector<std::string> saves, folders;
    for (const TPlanted& p : Planted)
        if (p.found) {
            saves.push_back(Real(p.path));
            const std::string folder = fs::path(Real(p.path)).parent_path();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
    const TSaveSearch found = FindSaves(searched, {8, 10000});
    EXPECT_TRUE(found.Complete);
    EXPECT_EQ(Sorted(found.Saves), Sorted(saves));
    std::vector<std::string> paths;
    for (const TSaveFolder& f : found.Folders)
        paths.push_back(f.Path);
    EXPECT_EQ(Sorted(paths), Sorted(folders));
}

// Most of the folders are named "Game": each is named after the prefix it lies in, and where
// one prefix holds two, after the folder below drive_c too.
TEST_F(SaveFinderTest, EachFolderIsNamedAfterItsPrefixSoThatFoldersAlikeAreToldApart)
{
    const struct {
        const char* folder; // as planted
        const char* name;
    } cases[] = {
        {"@/drive_c/Game", "Wine prefix のセーブデータ"},
        {".wine/drive_c/Program Files/Maker/Game",
         "Wine .wine のセーブデータ（Program Files/Maker/Game）"},
        {".wine/drive_c/1/2/3/4/5/6/7/8", "Wine .wine のセーブデータ（1/2/3/4/5/6/7/8）"},
        {".local/share/Steam/steamapps/compatdata/4711/pfx/drive_c/users/steamuser/Documents/Game",
         "Proton 4711 のセーブデータ"},
        {".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Game",
         "Proton (Flatpak) 9 のセーブデータ"},
        {"Disk 2/Steam\"Library/steamapps/compatdata/99/pfx/drive_c/Game",
         "Proton 99 のセーブデータ"},
        {"Games/lutris-game/drive_c/GOG Games/Game", "Lutris lutris-game のセーブデータ"},
        {".local/share/bottles/bottles/Game/drive_c/Game", "Bottles Game のセーブデータ"},
        {".var/app/com.usebottles.bottles/data/bottles/bottles/Game/drive_c/Game",
         "Bottles (Flatpak) Game のセーブデータ"},
        {".PlayOnLinux/wineprefix/Game/drive_c/Game", "PlayOnLinux Game のセーブデータ"},
    };
    const TSaveSearch found = FindSaves(searched, {8, 10000});
    std::vector<std::pair<std::string, std::string>> named, expected;
    for (const TSaveFolder& f : found.Folders)
        named.emplace_back(f.Path, f.Name);
    for (const auto& c : cases)
        expected.emplace_back(Real(c.folder), c.name);
    std::sort(named.begin(), named.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
}

TEST_F(SaveFinderTest, ListsThePrefixesInTheirOrderEachRealFolderOnce)
{
    const std::string& h = places.Home;
    EXPECT_EQ(
        SearchedFolders(searched),
        (std::vector<std::string>{
            places.WinePrefix + "/drive_c",
            h + "/.wine/drive_c",
            h + "/.local/share/Steam/steamapps/compatdata/4711/pfx/drive_c",
            h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c",
            h + "/Disk 2/Steam\"Library/steamapps/compatdata/99/pfx/drive_c",
            h + "/Games/lutris-game/drive_c",
            h + "/.local/share/bottles/bottles/Empty/drive_c",
            h + "/.local/share/bottles/bottles/Game/drive_c",
            h + "/.var/app/com.usebottles.bottles/data/bottles/bottles/Game/drive_c",
            h + "/.PlayOnLinux/wineprefix/Game/drive_c",
        }));
}

TEST_F(SaveFinderTest, TheShallowSavesOfEveryPrefixComeBeforeTheDeepOnes)
{
    const TSaveSearch found = FindSaves(searched, {2, 10000});
    EXPECT_EQ(
        found.Saves,
        (std::vector<std::string>{
            Real("@/drive_c/Game/User1.qf"),
            Real(
                ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/9/pfx/drive_c/Game/User1.qf"),
            Real("Disk 2/Steam\"Library/steamapps/compatdata/99/pfx/drive_c/Game/User1.qf"),
            Real(".local/share/bottles/bottles/Game/drive_c/Game/User1.qf"),
            Real(".var/app/com.usebottles.bottles/data/bottles/bottles/Game/drive_c/Game/User1.qf"),
            Real(".PlayOnLinux/wineprefix/Game/drive_c/Game/User1.qf"),
            Real("Games/lutris-game/drive_c/GOG Games/Game/User1.qf"),
        }));
}

TEST_F(SaveFinderTest, ASpentBudgetEndsTheSearchAndSaysSo)
{
    const TSaveSearch found = FindSaves(searched, {8, 0});
    EXPECT_FALSE(found.Complete);
    EXPECT_TRUE(found.Saves.empty());
}

std::atomic<int> Looks{0};
std::atomic<long long> DiskMs{0};

// A disk that answers every look slowly (2 ms), as a cold one under a huge Steam library does.
// The time is the search's own clock, advanced by each look, so that the budget ends after the
// same looks however busy the machine is.
void SlowLook()
{
    ++Looks;
    DiskMs += 2;
}

long long DiskClock() { return DiskMs; }

// Steam's compatdata with thousands of games on a slow disk: the search stops at its budget,
// between two looks, says it is incomplete and keeps what it found until then (the first
// prefixes' shallow saves); the games after that point are not looked at.
TEST_F(SaveFinderTest, ABudgetSpentAmongThousandsOfPrefixesStopsTheSearchWithTheSavesFoundSoFar)
{
    const std::string compatdata = places.Home + "/.local/share/Steam/steamapps/compatdata/";
    constexpr int Games = 2000;
    for (int i = 0; i < Games; ++i)
        fs::create_directory(compatdata + "game" + std::to_string(10000 + i));
    const std::string last =
        compatdata + "game" + std::to_string(10000 + Games - 1) + "/pfx/drive_c/User1.qf";
    fs::create_directories(fs::path(last).parent_path());
    testfiles::WriteBytes(last, {'q', 'f'});

    Looks = 0;
    constexpr int BudgetMs = 400;
    const TSaveSearch found = FindSaves(searched, {8, BudgetMs, SlowLook, DiskClock});
    std::printf("budget %d ms, %d looks of %d games\n", BudgetMs, Looks.load(), Games);

    EXPECT_FALSE(found.Complete);
    EXPECT_LT(Looks, Games / 2);
    const auto has = [&](const std::string& save) {
        return std::find(found.Saves.begin(), found.Saves.end(), save) != found.Saves.end();
    };
    EXPECT_TRUE(has(Real("@/drive_c/Game/User1.qf")));
    EXPECT_FALSE(has(last));
}

// A huge shallow level on a slow disk (thousands of folders, as a prefix's windows or a
// library's common holds): in one place ($WINEPREFIX's drive_c), in one folder of another
// (~/.wine's windows, beside its Program Files), and in a folder of the first whose turn comes
// before ~/.wine's Program Files is reached (ProgramData). The places take turns, and so do the
// folders of a place's first level, each turn a folder long on this disk: the shallow saves of
// the places after the first, and of ~/.wine's Program Files, are found before the budget ends.
TEST_F(SaveFinderTest, AHugeShallowLevelLeavesTheShallowSavesBesideItFound)
{
    constexpr int Folders = 1500;
    for (int i = 0; i < Folders; ++i) {
        const std::string n = std::to_string(10000 + i);
        fs::create_directory(places.WinePrefix + "/drive_c/wide" + n);
        fs::create_directories(places.WinePrefix + "/drive_c/ProgramData/p" + n);
        fs::create_directories(places.Home + "/.wine/drive_c/windows/w" + n);
    }
    Looks = 0;
    const TSaveSearch found = FindSaves(searched, {8, 400, SlowLook, DiskClock});
    EXPECT_FALSE(found.Complete);
    EXPECT_LT(Looks, Folders / 2);
    for (const char* planted : {".wine/drive_c/Program Files/Maker/Game/User1.qf",
                                ".local/share/bottles/bottles/Game/drive_c/Game/User1.qf",
                                ".PlayOnLinux/wineprefix/Game/drive_c/Game/User1.qf"})
        EXPECT_NE(std::find(found.Saves.begin(), found.Saves.end(), Real(planted)),
                  found.Saves.end())
            << planted;
}

namespace {

// In a mount namespace of this process's own (with a user namespace, so that no privilege is
// needed): $WINEPREFIX's drive_c bound onto its own drive_c/Game/inner, a loop that the listing
// shows as a plain folder. What the search found is printed, one path a line; 77 when the system
// gives no such namespace.
int SearchAcrossABindLoop(const TWinePlaces& places)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const auto write = [](const char* path, const std::string& text) {
        std::ofstream file(path);
        file << text;
        file.close();
        return !file.fail();
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return 77;
    write("/proc/self/setgroups", "deny"); // absent where the kernel does not ask for it
    const std::string drive = places.WinePrefix + "/drive_c";
    if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(drive.c_str(), (drive + "/Game/inner").c_str(), nullptr, MS_BIND, nullptr) != 0)
        return 77;
    const TSaveSearch found =
        FindSaves({{{places.WinePrefix, false, "/drive_c", "Wine", {}}}}, {8, 10000});
    for (const std::string& save : found.Saves)
        std::printf("%s\n", save.c_str());
    std::printf("%s\n", found.Complete ? "complete" : "incomplete");
    return 0;
}

} // namespace

// A folder bound inside itself is a folder reached twice that no link shows: it is searched
// once, the search ends, and each save is found once.
TEST_F(SaveFinderTest, AFolderBoundInsideItselfIsSearchedOnce)
{
    fs::create_directory(places.WinePrefix + "/drive_c/Game/inner");
    testfiles::WriteBytes(places.WinePrefix + "/drive_c/User2.qf", {'q', 'f'});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        const int status = SearchAcrossABindLoop(places);
        std::fflush(stdout);
        _exit(status);
    }
    close(out[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace to bind a folder in";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed,
              Real("@/drive_c/User2.qf") + "\n" + Real("@/drive_c/Game/User1.qf") + "\ncomplete\n");
}

TEST(SteamLibraryPaths, TakeEveryPathValueUnescapedAsWritten)
{
    const struct {
        const char* vdf;
        std::vector<std::string> paths;
    } cases[] = {
        // Steam on Windows doubles each backslash; a server's share starts with four.
        {R"("libraryfolders" { "0" { "path" "C:\\Program Files (x86)\\Steam" "label" "" }
             "1" { "path" "D:\\SteamLibrary" "apps" { "4711" "0" } }
             "2" { "path" "\\\\server\\games" } })",
         {R"(C:\Program Files (x86)\Steam)", R"(D:\SteamLibrary)", R"(\\server\games)"}},
        {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/mnt/Steam \\\"2\\\"\"\n\t}\n}\n",
         {"/mnt/Steam \"2\""}},
        // A key named path among the apps, an empty path, and a text cut short.
        {R"("1" { "path" "" "apps" { "path" "E:\\Games" } } "2" { "path")", {R"(E:\Games)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SteamLibraryPaths(c.vdf), c.paths) << c.vdf;
}

// Windows' places on a tree of the same shape: Steam's folder and a second library that its
// libraryfolders.vdf names, the VirtualStore's copy of an install folder, the install folder,
// and Steam itself installed inside that install folder (searched once, as Steam's).
struct WindowsPlacesTest : ::testing::Test {
    testfiles::TTempDir dir;
    TWindowsPlaces windows{{dir / "Program Files (x86)/Steam"},
                           {dir / "Program Files (x86)", dir / "Program Files"},
                           dir / "Local"};
    const std::string virtualStore = dir / "Local/VirtualStore" + dir.Path();

    void SetUp() override
    {
        for (const std::string& save :
             {dir / "Program Files (x86)/Steam/steamapps/common/Game/User1.qf",
              dir / "Library 2/steamapps/common/Other Game/Save/User2.qf",
              virtualStore + "/Program Files (x86)/Maker/Game/User1.qf",
              dir / "Program Files/Maker 2/Game/Data/USER3.QF"}) {
            fs::create_directories(fs::path(save).parent_path());
            testfiles::WriteBytes(save, {'q', 'f'});
        }
        std::ofstream(dir / "Program Files (x86)/Steam/steamapps/libraryfolders.vdf")
            << "\"libraryfolders\" { \"1\" { \"path\" \"" << dir / "Library 2"
            << "\" } }\n";
    }
};

TEST_F(WindowsPlacesTest, FindsTheSavesOfSteamsLibrariesTheVirtualStoreAndTheInstallFolders)
{
    const TSaveSearch found = FindSaves(WindowsPlaces(windows), {8, 10000});
    EXPECT_TRUE(found.Complete);
    std::vector<std::pair<std::string, std::string>> named;
    for (const TSaveFolder& f : found.Folders)
        named.emplace_back(f.Path, f.Name);
    EXPECT_EQ(
        named,
        (std::vector<std::pair<std::string, std::string>>{
            {dir / "Program Files (x86)/Steam/steamapps/common/Game", "Steam Game のセーブデータ"},
            {dir / "Library 2/steamapps/common/Other Game/Save", "Steam Other Game のセーブデータ"},
            {virtualStore + "/Program Files (x86)/Maker/Game", "VirtualStore Maker のセーブデータ"},
            {dir / "Program Files/Maker 2/Game/Data", "Program Files Maker 2 のセーブデータ"},
        }));
    EXPECT_EQ(found.Saves, (std::vector<std::string>{
                               dir / "Program Files (x86)/Steam/steamapps/common/Game/User1.qf",
                               dir / "Library 2/steamapps/common/Other Game/Save/User2.qf",
                               virtualStore + "/Program Files (x86)/Maker/Game/User1.qf",
                               dir / "Program Files/Maker 2/Game/Data/USER3.QF",
                           }));
}

TEST(WinePlaces, TakeOnlyAbsolutePathsFromTheEnvironment)
{
    const struct {
        const char* home;
        const char* prefix;
        TWinePlaces expected;
    } cases[] = {
        {"/home/a", "/opt/wine/", {"/home/a", "/opt/wine"}},
        {"relative", "~/.wine", {"", ""}},
        {"", nullptr, {"", ""}},
    };
    for (const auto& c : cases) {
        setenv("HOME", c.home, 1);
        if (c.prefix)
            setenv("WINEPREFIX", c.prefix, 1);
        else
            unsetenv("WINEPREFIX");
        const TWinePlaces p = TWinePlaces::FromEnvironment();
        EXPECT_EQ(p.Home, c.expected.Home) << c.home;
        EXPECT_EQ(p.WinePrefix, c.expected.WinePrefix) << c.home;
    }
}
