// The registry store: typed values (DWORDs and strings), keys created with their parents, the
// export text, and a file that cannot be read or parsed.
#include "rtl/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The path carries no root. Tests choose the root through RootKey, and the stored heading joins
// the two, as in [HKEY_LOCAL_MACHINE\SOFTWARE\...].
const char* const Unit1 = "SOFTWARE\\ZUB\\QFW95_E\\UNIT1";

// Gives each test a new, empty configuration folder, so no test sees another's keys. The store
// file does not exist until Write or WriteStore makes it.
struct RegistryTest : ::testing::Test {
    fs::path dir;
    fs::path store;
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs this writable string and not a
        // literal.
        std::string tmpl = fs::temp_directory_path() / "registry-test-XXXXXX";
        dir = mkdtemp(tmpl.data());
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // Must agree with the path TRegistry::StorePath builds from XDG_CONFIG_HOME, or the tests
        // would look at a different file from the one the registry uses.
        store = dir / "qfedit" / "registry.reg";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Puts text in the store without going through TRegistry. Binary mode keeps each \r\n as
    // given, and the unnamed stream closes at the end of its statement, so the file is complete
    // before anything reads it.
    void WriteStore(const std::string& text)
    {
        fs::create_directories(store.parent_path());
        std::ofstream(store, std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, not an error.
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Uses a TRegistry of its own, so a later ReadValue depends on what reached the store. The
    // ASSERT_TRUE leaves only this helper: the calling test goes on after a failed open.
    static void Write(const char* key,
                      std::initializer_list<std::pair<const char*, int32_t>> values)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(key, true));
        for (const auto& [name, value] : values)
            reg.WriteInteger(name, value);
        reg.CloseKey();
    }
    // What ReadInteger gives, or the message it raises.
    static std::string ReadValue(const char* key, const char* name)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        // The result is ignored on purpose: with no key open, ReadInteger raises the message that
        // the tests compare.
        reg.OpenKey(key, false);
        try {
            return std::to_string(reg.ReadInteger(name));
        } catch (const ERegistryException& e) {
            return e.Message();
        }
    }
};

TEST_F(RegistryTest, WrittenValuesAreStoredAsExportTextWithTheirParentKeys)
{
    Write(Unit1, {{"Top", 280}, {"Left", 972}, {"Width", 293}, {"Height", -2}});
    // Values stand in the order they were written, as eight lower-case hex digits: 280 is 0x118,
    // 972 is 0x3cc, and -2 is stored as its 32-bit two's complement, fffffffe.
    EXPECT_EQ(Read(store), "Windows Registry Editor Version 5.00\r\n"
                           "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
                           "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB]\r\n"
                           "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E]\r\n"
                           "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1]\r\n"
                           "\"Top\"=dword:00000118\r\n"
                           "\"Left\"=dword:000003cc\r\n"
                           "\"Width\"=dword:00000125\r\n"
                           "\"Height\"=dword:fffffffe\r\n");
    EXPECT_EQ(ReadValue(Unit1, "Top"), "280");
    EXPECT_EQ(ReadValue(Unit1, "Height"), "-2");
    // Keys and names compare without regard to case, as in the registry.
    EXPECT_EQ(ReadValue("software\\zub\\qfw95_e\\unit1", "LEFT"), "972");
}

TEST_F(RegistryTest, AReadFailsForAMissingKeyAMissingValueAndAValueOfAnotherType)
{
    // Only the deepest key has a heading here. It must open even though none of its parents is
    // listed.
    WriteStore("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1]\r\n"
               "\"Top\"=dword:00000010\r\n"
               "\"Height\"=\"202\"\r\n"
               "\"Width\"=hex:25,01,00,00\r\n");
    EXPECT_EQ(ReadValue(Unit1, "Top"), "16");
    EXPECT_EQ(ReadValue(Unit1, "Left"), "Failed to get data for 'Left'");
    // Nothing is converted: the quoted digits stay a string, and the hex bytes are refused
    // although 25 01 00 00 would make 293 as a little-endian DWORD.
    EXPECT_EQ(ReadValue(Unit1, "Height"), "Invalid data type for 'Height'");
    EXPECT_EQ(ReadValue(Unit1, "Width"), "Invalid data type for 'Width'");
    EXPECT_EQ(ReadValue("SOFTWARE\\ZUB\\QFW95_E\\UNIT2", "Top"), "Failed to get data for 'Top'");
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\ZUB\\QFW95_E\\UNIT2", false));
    // The failed OpenKey left no key open, so the write must raise an error instead of creating
    // the key.
    EXPECT_THROW(reg.WriteInteger("Top", 1), ERegistryException);
    // A value type that ReadInteger refuses does not make the store corrupt, so nothing was moved
    // aside.
    EXPECT_FALSE(fs::exists(dir / "qfedit" / "registry.reg.bad"));
}

TEST_F(RegistryTest, AStringIsStoredAsItStandsAndReadOnlyAsAString)
{
    // A folder's name is bytes: quotes, backslashes, CP932 and non-UTF-8 bytes come back whole.
    const std::string folder = "/home/p/.wine/drive_c/\x95\\\"Game\"/\xff\xfe";
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(Unit1, true));
        reg.WriteString("Dir", folder);
        reg.WriteInteger("Top", 3);
        // The store holds a value a line: a line break or NUL is refused, the value kept.
        EXPECT_THROW(reg.WriteString("Dir", "/a\nb"), ERegistryException);
        // The length of 4 is needed: built from the bare literal, the string would end at the NUL
        // and hold only "/a".
        EXPECT_THROW(reg.WriteString("Dir", std::string("/a\0b", 4)), ERegistryException);
        EXPECT_THROW(reg.WriteString("Other", "/a\rb"), ERegistryException);
    }
    // A second object reads the values after the first has been destroyed without a CloseKey, so
    // they must not depend on that call.
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(Unit1, false));
    // In CP932 the bytes 0x95 0x5C are one character whose second byte is a backslash. Escaping
    // and unescaping must work byte by byte to bring it back.
    EXPECT_EQ(reg.ReadString("Dir"), folder);
    EXPECT_THROW(reg.ReadString("Top"), ERegistryException);
    // The refused write left no value behind, not even the part before the line break.
    EXPECT_THROW(reg.ReadString("Other"), ERegistryException);
    EXPECT_EQ(ReadValue(Unit1, "Dir"), "Invalid data type for 'Dir'");
    EXPECT_EQ(ReadValue(Unit1, "Top"), "3");
}

TEST_F(RegistryTest, AWriteKeepsEveryOtherKeyAndValueAsItWas)
{
    // Holds what a rewrite could easily lose: escaped quotes and backslashes, a hex value
    // continued on a second line, another root, and a key's default value, written as @.
    WriteStore("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT2]\r\n"
               "\"Top\"=dword:00000001\r\n"
               "\"Note\"=\"a \\\"quoted\\\" \\\\ text\"\r\n"
               "\"Blob\"=hex:01,02,\\\r\n  03\r\n"
               "\r\n[HKEY_CURRENT_USER\\Other]\r\n"
               "@=\"default\"\r\n");
    Write(Unit1, {{"Top", 5}});
    const std::string text = Read(store);
    // The content survives but not the layout: the continued hex value comes back joined on one
    // line as hex:01,02,03.
    EXPECT_NE(
        text.find(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT2]\r\n\"Top\"=dword:00000001\r\n"
            "\"Note\"=\"a \\\"quoted\\\" \\\\ text\"\r\n\"Blob\"=hex:01,02,03\r\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Other]\r\n@=\"default\"\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(ReadValue("SOFTWARE\\ZUB\\QFW95_E\\UNIT2", "Top"), "1");
    EXPECT_EQ(ReadValue(Unit1, "Top"), "5");
}

TEST_F(RegistryTest, ACorruptStoreReadsAsNoKeysAndIsMovedAsideNotLost)
{
    const std::string corrupt = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT2]\r\n"
                                "\"Top\"=dword:0000001\r\n"; // seven digits
    WriteStore(corrupt);
    // One bad line discards the whole store: the key's heading is well formed, yet nothing under
    // it can be read.
    EXPECT_EQ(ReadValue("SOFTWARE\\ZUB\\QFW95_E\\UNIT2", "Top"), "Failed to get data for 'Top'");
    Write(Unit1, {{"Top", 5}});
    // The old text must be kept byte for byte under the .bad name, while the new value goes into a
    // fresh store.
    EXPECT_EQ(Read(dir / "qfedit" / "registry.reg.bad"), corrupt);
    EXPECT_EQ(ReadValue(Unit1, "Top"), "5");
}

TEST_F(RegistryTest, StoresThatAreNotExportTextCountAsCorrupt)
{
    // The sixth and seventh texts repeat a value name and a key that differ only in case, which
    // makes them duplicates. The last lacks the closing quote of its value name.
    const char* cases[] = {
        "",
        "garbage\r\n",
        "REGEDIT4\r\n\"Top\"=dword:00000001\r\n",                     // a value outside any key
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\r\n",                     // an open bracket
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Top\"=dword:1\r\n", // a short DWORD
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Top\"=dword:00000001\r\n\"TOP\"=dword:00000002\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n[HKEY_LOCAL_MACHINE\\a]\r\n",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Top=dword:00000001\r\n",
    };
    for (const char* text : cases) {
        WriteStore(text);
        // A duplicate must not be settled in favour of either entry: the sixth text would
        // otherwise read as 1 or 2.
        EXPECT_EQ(ReadValue("A", "Top"), "Failed to get data for 'Top'") << text;
        // Removing a path that is already gone is no error, so this works whether or not the read
        // moved the store aside.
        fs::remove(store);
    }
}

TEST_F(RegistryTest, AStoreThatCannotBeReadIsNeverWrittenOver)
{
    // A folder where the file should be: it opens but cannot be read.
    fs::create_directories(store / "keep");
    // The write raises nothing although it cannot be stored. The loss shows only in the read
    // below.
    Write(Unit1, {{"Top", 5}});
    EXPECT_TRUE(fs::is_directory(store / "keep"));
    EXPECT_EQ(ReadValue(Unit1, "Top"), "Failed to get data for 'Top'");
}

TEST_F(RegistryTest, AStoreThatCannotBeWrittenStaysAsItWasAndLeavesNoTemporaryFile)
{
    Write(Unit1, {{"Top", 5}});
    // Replacing the folder's entries fails when the folder is a file's child.
    setenv("XDG_CONFIG_HOME", (store.string() + "/sub").c_str(), 1);
    // This write is also lost without an error, since its store path runs through a regular file.
    Write(Unit1, {{"Top", 6}});
    // Points back at the first store, so that the read below finds the 5 written there and not the
    // lost 6.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(ReadValue(Unit1, "Top"), "5");
    for (const auto& entry : fs::directory_iterator(store.parent_path()))
        EXPECT_EQ(entry.path().filename(), "registry.reg");
}

TEST(RegistryStorePath, FollowsXdgConfigHomeElseHome)
{
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(TRegistry::StorePath(), "/cfg/qfedit/registry.reg");
    setenv("HOME", "/home/user", 1);
    // HOME counts only once this variable is gone. The store then goes under .config in the home
    // folder.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TRegistry::StorePath(), "/home/user/.config/qfedit/registry.reg");
    // A relative path is treated as if the variable were not set, so the result is the same as
    // above.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(TRegistry::StorePath(), "/home/user/.config/qfedit/registry.reg");
}

} // namespace
