// The save file's work against its physical floor, in the same run. The floor of a write is a
// durable in-kernel copy of the file (copy_file_range, fsync, rename, folder fsync): the least
// that a copy which survives a power cut can cost. Load + Save pays one such copy; the editor's
// whole road (load, list every name, show and store one record, keep a version, back up, write)
// pays one for the history, one for the backup and one for the save; `qfsave set`, measured as
// a process as a player runs it, against the same copies made by a process. `qfsave dump` reads
// only what its tables need, so its cost should stay flat as the file grows past them.
#include "durablecopy.h"
#include "fillhistory.h"
#include "process.h"
#include "ratio.h"
#include "rtl/codec.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"
#include "savefixture.h"
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Folder;

// The real size, and two saves grown far past the tables, each in a folder of its own.
constexpr int64_t SmallSave = savefixture::SaveSize;
constexpr int64_t MidSave = 8 << 20;
constexpr int64_t BigSave = 64 << 20;

std::string SaveFolder(int64_t size) { return Folder + "/" + std::to_string(size); }
std::string SavePath(int64_t size) { return SaveFolder(size) + "/User1.qf"; }

// Where each write of the road puts a durable copy: the save, its backup beside it, and its
// version in a history folder of its own.
std::vector<std::string> FloorTargets(int64_t size)
{
    return {SaveFolder(size) + "/floor.qf", SaveFolder(size) + "/floor.BAK",
            Folder + "/floor-history/" + std::to_string(size) + ".version"};
}

bool WriteGrownSave(int64_t size)
{
    std::vector<uint8_t> data = savefixture::MakeSave();
    for (int64_t pos = static_cast<int64_t>(data.size()); pos < size; ++pos)
        data.push_back(savefixture::PatternByte(static_cast<int32_t>(pos % savefixture::SaveSize)));
    fs::create_directories(SaveFolder(size));
    std::ofstream out(SavePath(size), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

void BM_DurableCopies(benchmark::State& state)
{
    const std::vector<std::string> targets = FloorTargets(SmallSave);
    for (auto _ : state)
        for (int64_t i = 0; i < state.range(0); ++i)
            benchfloor::DurableCopy(SavePath(SmallSave), targets[static_cast<size_t>(i)]);
}

void BM_LoadSave(benchmark::State& state)
{
    TZubFileDump dump(nullptr);
    dump.FileName = SavePath(SmallSave);
    for (auto _ : state) {
        if (!dump.Load() || !dump.Save())
            state.SkipWithError(dump.ErrMsg.c_str());
    }
}

// What the country editor does from "ファイル読み込み" to "データを書き換えました。", with one
// value changed by the player each time.
void BM_Road(benchmark::State& state)
{
    const int32_t record = 7;
    const size_t money =
        static_cast<size_t>(CountryTable.FindField("Money") - CountryTable.Fields.data());
    for (auto _ : state) {
        TZubFileDump dump(nullptr);
        TZubBackUpFile backup(nullptr);
        dump.FileName = SavePath(SmallSave);
        if (!dump.Load() || !CheckLength(dump, CountryTable).Ok) {
            state.SkipWithError("load failed");
            break;
        }
        for (int32_t i = 0; i < CountryTable.Count; ++i)
            benchmark::DoNotOptimize(DecodeCP932(ReadRecordName(dump, CountryTable, i)));
        dump.Offset = CountryTable.RecordBase(record);
        std::vector<AnsiString> boxes;
        for (const TFieldDef& f : CountryTable.Fields)
            boxes.push_back(IntToStr(ReadField(dump, f)));
        // Another value than the file's, whichever repetition this is: the history keeps a
        // version at every write.
        boxes[money] = IntToStr(boxes[money] == "1000" ? 1001 : 1000);
        for (size_t i = 0; i < boxes.size(); ++i)
            WriteField(dump, CountryTable.Fields[i], StrToInt(boxes[i]));
        backup.OrgFileName = Trim(dump.FileName);
        backup.BackUpFileName = "";
        TSaveSteps steps;
        steps.KeepInHistory = [&dump](const TFd& saved) {
            AddHistoryVersion(dump.FileName, &saved);
            return THistoryKeep{};
        };
        steps.BackUp = &backup;
        TSaveRoad road;
        if (road.Save(dump, steps) != TSaveResult::Written) {
            state.SkipWithError("backup or write failed");
            break;
        }
    }
}

// Runs the program that argvOfRun names for each run, timed from its start to its end, with
// its peak memory as a counter. Returns that peak in MiB.
double RunProcess(benchmark::State& state,
                  const std::function<std::vector<std::string>(int64_t run)>& argvOfRun)
{
    double peak = 0;
    int64_t run = 0;
    for (auto _ : state) {
        const std::vector<std::string> argv = argvOfRun(run++);
        const benchprocess::TExit exit = benchprocess::Measure(MEASURED_RUN, argv);
        if (exit.Status != 0) {
            state.SkipWithError((argv[0] + " " + argv[1] + " failed").c_str());
            break;
        }
        state.SetIterationTime(exit.Seconds);
        peak = std::max(peak, exit.PeakMiB);
    }
    state.counters["peak_MiB"] = peak;
    return peak;
}

// `qfsave set` of Money of the country every write changes.
std::vector<std::string> SetMoneyArgs(int64_t size, int32_t money)
{
    return {QFSAVE,
            "set",
            SavePath(size),
            "countries",
            std::to_string(benchhistory::Country),
            "Money=" + std::to_string(money)};
}

// The set of the benchmark: Money to a value other than the one the file holds, read before
// each run, so that every write of every repetition has something to write (a set of the value
// stored writes nothing) and the history something to keep.
std::vector<std::string> SetArgs(int64_t size)
{
    TZubFileDump dump(nullptr);
    dump.FileName = SavePath(size);
    const TFieldDef& money = *CountryTable.FindField("Money");
    dump.Offset = CountryTable.RecordBase(benchhistory::Country);
    const int32_t now = dump.LoadHead(TablesEnd()) ? ReadField(dump, money) : 0;
    return SetMoneyArgs(size, now == 1000 ? 1001 : 1000);
}

// The newest version of the save's history; "" when it has none.
std::string NewestVersionOf(int64_t size)
{
    std::vector<THistoryVersion> versions;
    return ListVersions(SavePath(size), versions).Ok && !versions.empty() ? versions.front().Path
                                                                          : "";
}

// A write that kept no version would cost one durable copy less than the floor counts, and its
// figure would flatter the program: the run then fails (main's status).
bool VersionSkipped = false;

// Its memory is counted above the size of the save as well.
void BM_QfsaveSet(benchmark::State& state)
{
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> argv = SetArgs(state.range(0));
        const std::string newest = NewestVersionOf(state.range(0));
        state.ResumeTiming();
        const benchprocess::TExit exit = benchprocess::Measure(MEASURED_RUN, argv);
        if (exit.Status != 0) {
            state.SkipWithError("qfsave set failed");
            break;
        }
        state.SetIterationTime(exit.Seconds);
        peak = std::max(peak, exit.PeakMiB);
        state.PauseTiming();
        if (NewestVersionOf(state.range(0)) == newest) {
            VersionSkipped = true;
            state.SkipWithError("a write kept no version");
        }
        state.ResumeTiming();
        if (VersionSkipped)
            break;
    }
    state.counters["peak_MiB"] = peak;
    state.counters["over_file_MiB"] = peak - static_cast<double>(state.range(0)) / (1 << 20);
}

void BM_FloorProcess(benchmark::State& state)
{
    std::vector<std::string> argv = {DURABLE_COPY, SavePath(state.range(0))};
    for (const std::string& target : FloorTargets(state.range(0)))
        argv.push_back(target);
    RunProcess(state, [&](int64_t) { return argv; });
}

void BM_QfsaveDump(benchmark::State& state)
{
    RunProcess(state, [&](int64_t) -> std::vector<std::string> {
        return {QFSAVE, "dump", SavePath(state.range(0)), "--table", "countries"};
    });
}

void InProcess(benchmark::internal::Benchmark* b)
{
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void EverySize(benchmark::internal::Benchmark* b)
{
    b->ArgName("bytes")->Arg(SmallSave)->Arg(MidSave)->Arg(BigSave)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_DurableCopies)->ArgName("copies")->Arg(1)->Arg(3)->Apply(InProcess);
BENCHMARK(BM_LoadSave)->Apply(InProcess);
BENCHMARK(BM_Road)->Apply(InProcess);
BENCHMARK(BM_QfsaveSet)->Apply(EverySize);
BENCHMARK(BM_FloorProcess)->Apply(EverySize);
BENCHMARK(BM_QfsaveDump)->Apply(EverySize);

} // namespace

int main(int argc, char** argv)
{
    const benchscratch::TScratchFolder scratch("qfbench");
    if (scratch.Path.empty())
        return 1;
    Folder = scratch.Path;
    // The version history of every write goes into the run's own folder.
    setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
    fs::create_directories(Folder + "/floor-history");
    // Each history as a player's is after many writes (fillhistory.h), each write a qfsave set:
    // full, the first version and the 20 newest, as many of them as the cap leaves a large save.
    for (int64_t size : {SmallSave, MidSave, BigSave}) {
        const auto keepAndWrite = [size](int32_t money) {
            return benchprocess::Measure(MEASURED_RUN, SetMoneyArgs(size, money)).Status == 0;
        };
        std::vector<THistoryVersion> versions;
        if (!WriteGrownSave(size) ||
            !benchhistory::FillHistory(SavePath(size), keepAndWrite, versions) ||
            (size == SmallSave && versions.size() != HistoryNewest + 1)) {
            std::fprintf(stderr, "bench_savefile: the history could not be filled\n");
            return 1;
        }
    }
    const int status = benchratio::RunWithRatios(
        argc, argv,
        {{"Load+Save / one durable copy:", "BM_LoadSave", "BM_DurableCopies/copies:1"},
         {"road / three durable copies:", "BM_Road", "BM_DurableCopies/copies:3"},
         {"qfsave set 0.6 MB / floor process:", "BM_QfsaveSet/bytes:600000",
          "BM_FloorProcess/bytes:600000"},
         {"qfsave set 8 MiB / floor process:", "BM_QfsaveSet/bytes:8388608",
          "BM_FloorProcess/bytes:8388608"},
         {"qfsave set 64 MiB / floor process:", "BM_QfsaveSet/bytes:67108864",
          "BM_FloorProcess/bytes:67108864"},
         {"qfsave dump 8 MiB / dump 0.6 MB:", "BM_QfsaveDump/bytes:8388608",
          "BM_QfsaveDump/bytes:600000"},
         {"qfsave dump 64 MiB / dump 0.6 MB:", "BM_QfsaveDump/bytes:67108864",
          "BM_QfsaveDump/bytes:600000"}});
    if (VersionSkipped) {
        std::fprintf(stderr,
                     "a qfsave set kept no version: its figure is no measure of the road\n");
        return 1;
    }
    return status;
}
