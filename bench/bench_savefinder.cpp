// The save finder over a big home against the least the kernel allows for the same walk: the
// same folders read breadth first with opendir and readdir alone, their kinds taken from the
// listing. The home holds 24 prefixes below Steam's compatdata, each a drive_c of 1,111 folders
// (ten, each with ten, each with ten: a Windows tree's breadth) and a save at the third level,
// so both sides read 26,700 folders; the page cache is warm, as for a second search.
#include "ratio.h"
#include "savefile/savefinder.h"
#include "scratch.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int Prefixes = 24;
constexpr int Breadth = 10;

struct THome {
    benchscratch::TScratchFolder Scratch{"bench_savefinder"};
    std::string Path = Scratch.Path;
    THome()
    {
        if (Path.empty())
            throw std::runtime_error("bench_savefinder: no folder for the prefixes");
        const std::string compatdata = Path + "/.local/share/Steam/steamapps/compatdata/";
        for (int p = 0; p < Prefixes; ++p) {
            const std::string drive = compatdata + std::to_string(1000 + p) + "/pfx/drive_c";
            for (int a = 0; a < Breadth; ++a)
                for (int b = 0; b < Breadth; ++b)
                    for (int c = 0; c < Breadth; ++c)
                        fs::create_directories(drive + "/a" + std::to_string(a) + "/b" +
                                               std::to_string(b) + "/c" + std::to_string(c));
            std::ofstream(drive + "/a1/b2/c3/User1.qf") << "qf";
        }
    }
};

const THome& Home()
{
    static const THome home;
    return home;
}

void BM_FindSaves(benchmark::State& state)
{
    const TSavePlaces places = WinePlaces({Home().Path, ""});
    for (auto _ : state) {
        const TSaveSearch found = FindSaves(places, {8, 1000000});
        if (found.Saves.size() != Prefixes || !found.Complete)
            state.SkipWithError("the search did not find every save");
    }
}

// The floor: each folder opened, listed and closed once, its folders queued by their d_type.
void BM_ReadDirOnly(benchmark::State& state)
{
    const std::string compatdata = Home().Path + "/.local/share/Steam/steamapps/compatdata/";
    for (auto _ : state) {
        std::deque<std::string> queue;
        for (int p = 0; p < Prefixes; ++p)
            queue.push_back(compatdata + std::to_string(1000 + p) + "/pfx/drive_c");
        size_t saves = 0;
        while (!queue.empty()) {
            const std::string folder = std::move(queue.front());
            queue.pop_front();
            DIR* dir = opendir(folder.c_str());
            if (!dir)
                continue;
            while (const dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (e->d_type == DT_DIR && name != "." && name != "..")
                    queue.push_back(folder + "/" + name);
                else if (e->d_type == DT_REG && name.rfind("User", 0) == 0)
                    ++saves;
            }
            closedir(dir);
        }
        benchmark::DoNotOptimize(saves);
    }
}

BENCHMARK(BM_FindSaves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDirOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Home();
    return benchratio::RunWithRatios(
        argc, argv, {{"find / readdir alone, 26,700 folders", "BM_FindSaves", "BM_ReadDirOnly"}});
}
