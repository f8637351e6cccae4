// A history's listing against the least such a listing can do, in the same run: `qfsave history`
// of a save whose history is full (its first version and the 20 newest, each a write of a new
// value), as a player runs it, against a process that lists the history's folder, stats each
// entry and reads the heads of the 21 versions (tableheads.h); and the listing's own work
// (ListSaveStates: the versions listed, the save now and each version read and compared) against
// the same floor inside the benchmark, which leaves both programs' start-up aside.
#include "fillhistory.h"
#include "process.h"
#include "ratio.h"
#include "savefile/history.h"
#include "savefile/tables.h"
#include "savefile/versions.h"
#include "savefixture.h"
#include "scratch.h"
#include "tableheads.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Folder, Save, HistoryFolder;

bool WriteSave(const std::vector<uint8_t>& data)
{
    std::ofstream out(Save, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// The history filled as a player's is (fillhistory.h), each write of the save's bytes, and
// the folder it is in. False when a version was not kept or the history does not hold as many
// as it keeps.
bool FillHistory()
{
    std::vector<uint8_t> data = savefixture::MakeSave();
    const size_t money = static_cast<size_t>(CountryTable.RecordBase(benchhistory::Country) +
                                             CountryTable.FindField("Money")->Offset);
    const auto write = [&](int32_t value) {
        data[money] = static_cast<uint8_t>(value);
        data[money + 1] = static_cast<uint8_t>(value >> 8);
        return WriteSave(data);
    };
    const auto keepAndWrite = [&](int32_t value) {
        return AddHistoryVersion(Save).Ok && write(value);
    };
    std::vector<THistoryVersion> versions;
    if (!write(1000) || !benchhistory::FillHistory(Save, keepAndWrite, versions) ||
        versions.size() != HistoryNewest + 1)
        return false;
    HistoryFolder = fs::path(versions.front().Path).parent_path().string();
    return true;
}

void TimeProcess(benchmark::State& state, const std::vector<std::string>& argv)
{
    for (auto _ : state) {
        const benchprocess::TExit exit = benchprocess::Measure(MEASURED_RUN, argv);
        if (exit.Status != 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            break;
        }
        state.SetIterationTime(exit.Seconds);
    }
}

void BM_QfsaveHistory(benchmark::State& state) { TimeProcess(state, {QFSAVE, "history", Save}); }

void BM_HeadsProcess(benchmark::State& state)
{
    TimeProcess(state, {TABLE_HEADS, HistoryFolder, std::to_string(TablesEnd())});
}

void BM_ListSaveStates(benchmark::State& state)
{
    std::vector<TSaveState> states;
    for (auto _ : state)
        if (!ListSaveStates(Save, false, states).Ok || states.size() != HistoryNewest + 1 ||
            states.front().Differing != 1) {
            state.SkipWithError("the listing did not count the 21 versions");
            break;
        }
}

void BM_HeadsInProcess(benchmark::State& state)
{
    for (auto _ : state)
        if (benchfloor::ReadTableHeads(HistoryFolder, static_cast<size_t>(TablesEnd())) !=
            HistoryNewest + 1) {
            state.SkipWithError("the floor did not read the 21 heads");
            break;
        }
}

void AsProcess(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void InProcess(benchmark::internal::Benchmark* b)
{
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_QfsaveHistory)->Apply(AsProcess);
BENCHMARK(BM_HeadsProcess)->Apply(AsProcess);
BENCHMARK(BM_ListSaveStates)->Apply(InProcess);
BENCHMARK(BM_HeadsInProcess)->Apply(InProcess);

} // namespace

int main(int argc, char** argv)
{
    const benchscratch::TScratchFolder scratch("qfbench");
    if (scratch.Path.empty())
        return 1;
    Folder = scratch.Path;
    Save = Folder + "/User1.qf";
    // The history goes into the run's own folder.
    setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
    int status = 1;
    if (FillHistory())
        status = benchratio::RunWithRatios(
            argc, argv,
            {{"qfsave history, 21 versions / floor process:", "BM_QfsaveHistory",
              "BM_HeadsProcess"},
             {"the listing / the floor, in process:", "BM_ListSaveStates", "BM_HeadsInProcess"}});
    else
        std::fprintf(stderr, "bench_history: the history could not be filled\n");
    return status;
}
