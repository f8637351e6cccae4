// The save finder on a fake home with a prefix of every kind, links between them and loops
// inside them, names that only look like saves, and saves too deep to be searched.
#include "savefile/savefinder.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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
    const TSaveSearch found = FindWineSaves(places, {8, 10000});
    EXPECT_TRUE(found.Complete);
    EXPECT_EQ(Sorted(found.Saves), Sorted(saves));
    EXPECT_EQ(Sorted(found.Folders), Sorted(folders));
}

TEST_F(SaveFinderTest, ListsThePrefixesInTheirOrderEachRealFolderOnce)
{
    const std::string& h = places.Home;
    EXPECT_EQ(
        WinePrefixes(places),
        (std::vector<std::string>{
            places.WinePrefix,
            h + "/.wine",
            h + "/.local/share/Steam/steamapps/compatdata/4711/pfx",
            h + "/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/9/pfx",
            h + "/Disk 2/Steam\"Library/steamapps/compatdata/99/pfx",
            h + "/Games/lutris-game",
            h + "/.local/share/bottles/bottles/Empty",
            h + "/.local/share/bottles/bottles/Game",
            h + "/.var/app/com.usebottles.bottles/data/bottles/bottles/Game",
            h + "/.PlayOnLinux/wineprefix/Game",
        }));
}

TEST_F(SaveFinderTest, TheShallowSavesOfEveryPrefixComeBeforeTheDeepOnes)
{
    const TSaveSearch found = FindWineSaves(places, {2, 10000});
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
    const TSaveSearch found = FindWineSaves(places, {8, 0});
    EXPECT_FALSE(found.Complete);
    EXPECT_TRUE(found.Saves.empty());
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
