// The settings store on Windows, the registry itself: typed values read back as written, a
// value of the other type and a missing key refused, and every key under HKEY_CURRENT_USER
// (asked of reg.exe, the system's own view of the registry) even when HKEY_LOCAL_MACHINE is named.
#include "rtl/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const Unit1 = "SOFTWARE\\ZUB\\QFW95_E\\UNIT1";

struct RegistryWin32Test : ::testing::Test {
    // The keys of this test go with it, so that the next run starts from none.
    void SetUp() override { RemoveKeys(); }
    void TearDown() override { RemoveKeys(); }
    static void RemoveKeys()
    {
        for (const char* root : {"HKCU", "HKLM"})
            Reg(std::string("delete \"") + root + "\\SOFTWARE\\ZUB\" /f");
    }

    // reg.exe's output and exit status.
    static std::pair<int, std::string> Reg(const std::string& arguments)
    {
        FILE* out = _popen(("reg " + arguments + " 2>nul").c_str(), "r");
        std::string text;
        char buf[512];
        for (size_t n; out && (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
            text.append(buf, n);
        const int status = out ? _pclose(out) : -1;
        return {status, text};
    }

    // What a read gives, or the message it raises.
    template <class F>
    static std::string Outcome(F read)
    {
        try {
            return read();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
    }
};

TEST_F(RegistryWin32Test, ValuesReadBackAsWrittenWithTheirType)
{
    const std::string folder = "C:\\ゲーム\\セーブ";
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(Unit1, true));
        reg.WriteInteger("Top", 280);
        reg.WriteInteger("Left", -12);
        reg.WriteString("OpenDialog1.InitialDir", folder);
        reg.CloseKey();
    }
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + Unit1 + "\\", false));
    EXPECT_EQ(reg.ReadInteger("Top"), 280);
    EXPECT_EQ(reg.ReadInteger("left"), -12); // names without regard to case, as the registry's
    EXPECT_EQ(reg.ReadString("OpenDialog1.InitialDir"), folder);
    // A value of the other type is refused, not read as something else.
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.ReadInteger("OpenDialog1.InitialDir")); }),
              "Invalid data type for 'OpenDialog1.InitialDir'");
    EXPECT_EQ(Outcome([&] { return reg.ReadString("Top"); }), "Invalid data type for 'Top'");
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.ReadInteger("Width")); }),
              "Failed to get data for 'Width'");
    // A value written over with the other type takes that type.
    reg.WriteString("Top", "280");
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.ReadInteger("Top")); }),
              "Invalid data type for 'Top'");
}

// Values another program gave a type of its own read as neither a DWORD nor a string.
TEST_F(RegistryWin32Test, ValuesOfOtherTypesAreRefused)
{
    const std::string key = "\"HKCU\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1\"";
    const struct {
        const char* type;
        const char* data;
    } cases[] = {{"REG_BINARY", "18010000"},
                 {"REG_QWORD", "280"},
                 {"REG_EXPAND_SZ", "C:\\Saves"},
                 {"REG_MULTI_SZ", "C:\\Saves"}};
    for (const auto& c : cases) {
        ASSERT_EQ(Reg("add " + key + " /v Top /t " + c.type + " /d " + c.data + " /f").first, 0);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(Unit1, false));
        EXPECT_EQ(Outcome([&] { return std::to_string(reg.ReadInteger("Top")); }),
                  "Invalid data type for 'Top'")
            << c.type;
        EXPECT_EQ(Outcome([&] { return reg.ReadString("Top"); }), "Invalid data type for 'Top'")
            << c.type;
    }
}

TEST_F(RegistryWin32Test, AMissingKeyIsNotMadeByAReadAndTakesNoWrite)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(Unit1, false));
    EXPECT_EQ(Outcome([&] { return std::to_string(reg.ReadInteger("Top")); }),
              "Failed to get data for 'Top'");
    EXPECT_EQ(Outcome([&] {
                  reg.WriteInteger("Top", 1);
                  return std::string("written");
              }),
              "Failed to set data for 'Top'");
    reg.CloseKey();
    EXPECT_NE(Reg("query \"HKCU\\SOFTWARE\\ZUB\"").first, 0) << "a read made the key";
}

TEST_F(RegistryWin32Test, TheKeysLandUnderTheCurrentUserWithTheirTypes)
{
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(Unit1, true));
        reg.WriteInteger("Top", 0x118);
        reg.WriteString("OpenDialog1.InitialDir", "C:\\Saves");
    }
    const auto [status, text] = Reg("query \"HKCU\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1\"");
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("REG_DWORD"), std::string::npos) << text;
    EXPECT_NE(text.find("0x118"), std::string::npos) << text;
    EXPECT_NE(text.find("REG_SZ"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\Saves"), std::string::npos) << text;
    EXPECT_NE(Reg("query \"HKLM\\SOFTWARE\\ZUB\"").first, 0) << "a key under HKEY_LOCAL_MACHINE";
}

} // namespace
