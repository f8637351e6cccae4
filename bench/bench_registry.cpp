// The settings store read as a window's placement read does it (open the key, read its four
// values) on stores of 1,000 and 10,000 keys, against a plain read of the same file. The read
// is linear when both ratios to the floor are alike and the 10,000-key store takes about ten
// times the 1,000-key one; a quadratic read would take about a hundred times.
#include "ratio.h"
#include "rtl/registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A store of `keys` keys of one value each, the window's own key last, in a folder of its own.
std::string MakeStore(int keys)
{
    const fs::path dir =
        fs::temp_directory_path() /
        ("qfedit-bench-registry-" + std::to_string(getpid()) + "-" + std::to_string(keys));
    fs::create_directories(dir / "qfedit");
    std::ofstream out(dir / "qfedit" / "registry.reg", std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n";
    char line[96];
    for (int i = 0; i < keys; ++i) {
        std::snprintf(
            line, sizeof line,
            "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\MANY\\K%05d]\r\n\"V\"=dword:%08x\r\n",
            i, i);
        out << line;
    }
    out << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUB\\QFW95_E\\UNIT1]\r\n\"Top\"=dword:00000028\r\n"
           "\"Left\"=dword:00000032\r\n\"Width\"=dword:00000190\r\n\"Height\"=dword:0000012c\r\n";
    return dir.string();
}

void BM_PlacementRead(benchmark::State& state)
{
    const std::string dir = MakeStore(static_cast<int>(state.range(0)));
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    for (auto _ : state) {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey("SOFTWARE\\ZUB\\QFW95_E\\UNIT1", false);
        int32_t sum = 0;
        for (const char* name : {"Top", "Left", "Width", "Height"})
            sum += reg.ReadInteger(name);
        benchmark::DoNotOptimize(sum);
    }
    fs::remove_all(dir);
}

// The floor: the same file read whole into memory.
void BM_ReadFile(benchmark::State& state)
{
    const std::string dir = MakeStore(static_cast<int>(state.range(0)));
    const fs::path store = fs::path(dir) / "qfedit" / "registry.reg";
    for (auto _ : state) {
        std::ifstream in(store, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        benchmark::DoNotOptimize(text.str().size());
    }
    fs::remove_all(dir);
}

BENCHMARK(BM_PlacementRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunWithRatios(argc, argv,
                                     {
                                         {"placement read / plain read, 1,000 keys",
                                          "BM_PlacementRead/1000", "BM_ReadFile/1000"},
                                         {"placement read / plain read, 10,000 keys",
                                          "BM_PlacementRead/10000", "BM_ReadFile/10000"},
                                         {"placement read, 10,000 / 1,000 keys",
                                          "BM_PlacementRead/10000", "BM_PlacementRead/1000"},
                                     });
}
