// The settings store's parser on any file. Whatever the file holds, a window's placement write
// stores its value, every other value the program reads (the four windows' Top, Left, Width and
// Height) reads the same afterwards, and what the store wrote reads back whole: a second write
// finds nothing to set aside. The store lives on a memory file system when there is one, as
// every write syncs.
#include "rtl/registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const Units[] = {"UNIT1", "UNIT2", "UNIT3", "Aboutman"};
const char* const Names[] = {"Top", "Left", "Width", "Height"};

std::string Key(const char* unit) { return std::string("SOFTWARE\\ZUB\\QFW95_E\\") + unit; }

std::map<std::string, std::optional<int32_t>> ReadAll()
{
    std::map<std::string, std::optional<int32_t>> values;
    for (const char* unit : Units) {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(Key(unit), false);
        for (const char* name : Names) {
            std::optional<int32_t> v;
            try {
                v = reg.ReadInteger(name);
            } catch (const ERegistryException&) {
            }
            values[std::string(unit) + "/" + name] = v;
        }
    }
    return values;
}

void Write(const char* unit, const char* name, int32_t value)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(Key(unit), true))
        std::abort();
    reg.WriteInteger(name, value);
    reg.CloseKey();
}

const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path f = base / ("qffuzz-registry-" + std::to_string(getpid()));
        fs::create_directories(f);
        setenv("XDG_CONFIG_HOME", f.c_str(), 1);
        std::atexit([] { fs::remove_all(Folder()); });
        return f;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path store = Folder() / "qfedit" / "registry.reg";
    const fs::path aside = store.string() + ".bad";
    fs::remove_all(Folder() / "qfedit");
    fs::create_directories(store.parent_path());
    std::ofstream(store, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    auto expected = ReadAll();
    Write("UNIT1", "Top", 12345);
    expected["UNIT1/Top"] = 12345;
    if (ReadAll() != expected)
        std::abort();

    fs::remove(aside);
    Write("UNIT2", "Left", -7);
    expected["UNIT2/Left"] = -7;
    if (fs::exists(aside) || ReadAll() != expected)
        std::abort();
    return 0;
}
