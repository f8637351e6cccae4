// The settings store turned bad under the program: damaged lines, a file cut short, a value of
// the wrong type, a number too long for a DWORD, a store that cannot be written, a FIFO or a
// device in its place, a store of 10,000 keys and one larger than the program reads. The main menu
// still starts and shows where the placement rules put it, no box comes up, and its close
// keeps every other window's key as it was. The menu runs as the unprivileged user, so that a
// store it may not write is one it cannot write.
#include "faultkit.h"
#include "rtl/registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

const std::string Header = "Windows Registry Editor Version 5.00\r\n";

std::string Key(const std::string& unit, const std::string& values)
{
    return "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\" + unit + "]\r\n" + values;
}

std::string Dword(const std::string& name, uint32_t value)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return "\"" + name + "\"=dword:" + hex + "\r\n";
}

std::string Placement(int left, int top, int width, int height)
{
    return Dword("Top", top) + Dword("Left", left) + Dword("Width", width) +
           Dword("Height", height);
}

// The other windows' keys, which every case must find as they were after the menu's close.
const std::string Unit2Values = Placement(30, 508, 842, 473);
const std::string Unit3Values = Placement(883, 507, 385, 474);
const std::string AboutValues = Placement(489, 354, 350, 330);

// What stands at the store's name before the start.
enum class TStoreKind {
    Text,       // a regular file holding the case's text
    Fifo,       // a FIFO that nobody writes: reading it would wait for ever
    DeviceLink, // a symlink to /dev/zero: reading it would never end
};

struct TStoreCase {
    const char* what;
    std::string text;  // the store before the start
    bool writable;     // whether the menu's user may replace it
    int width, height; // the size shown; a position of -1 means centred on the screen
    int left, top;
    bool keptAside; // the store as it was is kept as registry.reg.bad
    TStoreKind kind = TStoreKind::Text;
    const char* stderrSays = nullptr; // in the one line the menu leaves on stderr; none without it
};

// The key that holds the value "V" = n, of the many keys of a large store.
std::string ManyKey(int n)
{
    char name[16];
    std::snprintf(name, sizeof name, "MANY\\K%05d", n);
    return name;
}

std::string ManyKeys(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\" + ManyKey(i) + "]\r\n" +
                Dword("V", i);
    return text;
}

int32_t ManyValue(int n)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey("SOFTWARE\\ZUB\\QFW95_E\\" + ManyKey(n), false))
        return -1;
    return reg.ReadInteger("V");
}

// The test's stderr, which the menu inherits, sent to a file while the menu runs.
class TStderrToFile {
public:
    explicit TStderrToFile(const std::string& path) : FSaved(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~TStderrToFile()
    {
        std::fflush(stderr);
        dup2(FSaved, STDERR_FILENO);
        close(FSaved);
    }

private:
    int FSaved;
};

struct TShown {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::string> boxes;
};

TShown Parse(const std::vector<std::string>& lines)
{
    TShown s;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "screen")
            in >> s.screenWidth >> s.screenHeight;
        else if (word == "shown")
            in >> s.left >> s.top >> s.width >> s.height;
        else if (word == "box")
            s.boxes.push_back(line.substr(4));
    }
    return s;
}

// A window's placement as the next start reads it: Left, Top, Width, Height, or nothing.
std::vector<int> PlacementIn(const std::string& unit)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey("SOFTWARE\\ZUB\\QFW95_E\\" + unit, false))
        return {};
    try {
        return {reg.ReadInteger("Left"), reg.ReadInteger("Top"), reg.ReadInteger("Width"),
                reg.ReadInteger("Height")};
    } catch (const ERegistryException&) {
        return {};
    }
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(SettingsStore, TheMenuStartsWhereThePlacementRulesPutItAndItsCloseKeepsTheOtherKeys)
{
    const std::string why = WhyNoUnprivilegedUser();
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::string others =
        Key("UNIT2", Unit2Values) + Key("UNIT3", Unit3Values) + Key("Aboutman", AboutValues);
    const std::string unit1 = Placement(50, 40, 400, 300);
    const TStoreCase cases[] = {
        {"an intact store (control)", Header + others + Key("UNIT1", unit1), true, 400, 300, 50, 40,
         false},
        {"a value of the wrong type",
         Header + others + Key("UNIT1", "\"Top\"=\"40\"\r\n" + unit1.substr(unit1.find("\"Left"))),
         true, 293, 202, -1, -1, false},
        {"a 20-digit number",
         Header + others +
             Key("UNIT1",
                 "\"Top\"=dword:00000000000000000028\r\n" + unit1.substr(unit1.find("\"Left"))),
         true, 293, 202, -1, -1, true},
        // Top, Left and Width were applied; the centring of the first show replaced the position.
        {"a store cut short in its last value",
         Header + others + Key("UNIT1", unit1.substr(0, unit1.size() - 8)), true, 400, 202, -1, -1,
         true},
        {"a damaged line in another window's key",
         Header + Key("UNIT2", Unit2Values + std::string("\x01\xFF\xFE garbage \x7F\r\n", 16)) +
             Key("UNIT3", Unit3Values) + Key("Aboutman", AboutValues) + Key("UNIT1", unit1),
         true, 400, 300, 50, 40, true},
        {"a damaged key name before a window's values",
         Header + Key("UNIT2", Unit2Values) + Key("UNIT3", Unit3Values) +
             Key("Aboutman", AboutValues) +
             "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT9\r\n" + Placement(1, 2, 3, 4) +
             Key("UNIT1", unit1),
         true, 400, 300, 50, 40, true},
        {"a store that cannot be written", Header + others + Key("UNIT1", unit1), false, 400, 300,
         50, 40, false},
        {"10,000 keys before the window's own",
         Header + ManyKeys(10000) + others + Key("UNIT1", unit1), true, 400, 300, 50, 40, false},
        // Only the first MiB is read: the window's key there counts, and the file is moved aside.
        {"a store larger than a MiB",
         Header + others + Key("UNIT1", unit1) + std::string(3 << 20, ';') + "\r\n", true, 400, 300,
         50, 40, true, TStoreKind::Text, "1 MiB"},
        {"a FIFO", "", true, 293, 202, -1, -1, false, TStoreKind::Fifo, "通常のファイルではない"},
        {"a link to /dev/zero", "", true, 293, 202, -1, -1, false, TStoreKind::DeviceLink,
         "通常のファイルではない"},
    };
    for (const TStoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TTempDir dir;
        const std::string folder = dir / "qfedit", store = folder + "/registry.reg";
        fs::create_directory(folder);
        switch (c.kind) {
        case TStoreKind::Text:
            testfiles::WriteBytes(store, std::vector<uint8_t>(c.text.begin(), c.text.end()));
            GiveToChild(store, c.writable ? 0600 : 0400);
            break;
        case TStoreKind::Fifo:
            ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
            GiveToChild(store, 0600);
            break;
        case TStoreKind::DeviceLink:
            fs::create_symlink("/dev/zero", store);
            break;
        }
        GiveToChild(folder, c.writable ? 0700 : 0500);
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string runtime = dir / "run";
        fs::create_directory(runtime);
        GiveToChild(runtime, 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const TTree before = Snapshot(dir.Path());

        testfiles::TTempDir logDir;
        const std::string log = logDir / "stderr";
        TRoadResult run;
        {
            TStderrToFile capture(log);
            run = RunRoad(dir, {MENUCHILD, "61", "71", "411", "311"}, true);
        }
        const std::string said = Text(testfiles::ReadBytes(log));
        // One line, although the store is read at the start and again at the close.
        size_t lines = 0;
        for (size_t at = said.find("qfedit:"); at != std::string::npos;
             at = said.find("qfedit:", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.stderrSays ? 1u : 0u) << said;
        if (c.stderrSays) {
            EXPECT_NE(said.find(c.stderrSays), std::string::npos) << said;
        }
        ASSERT_EQ(run.ExitCode, 0)
            << "signal " << run.Signal << (run.TimedOut ? ", timed out" : "");
        const TShown shown = Parse(run.Lines);
        EXPECT_TRUE(shown.boxes.empty()) << shown.boxes.front();
        const int left = c.left >= 0 ? c.left : std::max(0, (shown.screenWidth - c.width) / 2);
        const int top = c.top >= 0 ? c.top : std::max(0, (shown.screenHeight - c.height) / 2);
        EXPECT_EQ(std::vector<int>({shown.left, shown.top, shown.width, shown.height}),
                  std::vector<int>({left, top, c.width, c.height}));

        fs::permissions(folder, fs::perms::owner_all);
        if (!c.writable) {
            TTree expected = before;
            expected["menuchild"] = Snapshot(dir.Path()).at("menuchild");
            EXPECT_EQ(Diff(expected, Snapshot(dir.Path())), "");
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(store)));
        const std::string after = Text(testfiles::ReadBytes(store));
        EXPECT_EQ(PlacementIn("UNIT1"), std::vector<int>({61, 71, 411, 311})) << after;
        if (c.kind != TStoreKind::Text) {
            // Nothing was read, so there is nothing else to keep.
            EXPECT_FALSE(fs::exists(fs::symlink_status(store + ".bad")));
            continue;
        }
        if (c.text.find(ManyKey(9999)) != std::string::npos) {
            EXPECT_EQ(ManyValue(0), 0);
            EXPECT_EQ(ManyValue(9999), 9999);
        }
        EXPECT_EQ(PlacementIn("UNIT2"), std::vector<int>({30, 508, 842, 473})) << after;
        EXPECT_EQ(PlacementIn("UNIT3"), std::vector<int>({883, 507, 385, 474})) << after;
        EXPECT_EQ(PlacementIn("Aboutman"), std::vector<int>({489, 354, 350, 330})) << after;
        const std::string aside = store + ".bad";
        EXPECT_EQ(fs::exists(aside), c.keptAside);
        if (c.keptAside && fs::exists(aside)) {
            EXPECT_EQ(Text(testfiles::ReadBytes(aside)), c.text);
        }
    }
}
