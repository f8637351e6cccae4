// Load + Save of a real-size save against a plain copy of the same file, in the same run. The
// atomic save adds a temporary file, an fsync and a rename to the plain write, so the plain
// copy is measured both without and with an fsync to show where the difference lies.
#include "savefile/zubfileio.h"
#include "savefixture.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Folder;

std::string SavePath() { return Folder + "/User1.qf"; }

// The baseline: one read of the whole file, one write of it to another file.
void PlainCopy(bool sync)
{
    const int in = open(SavePath().c_str(), O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0)
        throw std::runtime_error("plain open failed");
    std::vector<char> data(static_cast<size_t>(st.st_size));
    const bool readAll = read(in, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(in);
    const std::string copy = Folder + "/copy.qf";
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!readAll || out < 0 || write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("plain copy failed");
    if (sync)
        fsync(out);
    close(out);
}

void BM_PlainReadWrite(benchmark::State& state)
{
    for (auto _ : state)
        PlainCopy(false);
}

void BM_PlainReadWriteFsync(benchmark::State& state)
{
    for (auto _ : state)
        PlainCopy(true);
}

void BM_LoadSave(benchmark::State& state)
{
    TZubFileDump dump(nullptr);
    dump.FileName = SavePath();
    for (auto _ : state) {
        if (!dump.Load() || !dump.Save())
            state.SkipWithError(dump.ErrMsg.c_str());
    }
}

BENCHMARK(BM_PlainReadWrite);
BENCHMARK(BM_PlainReadWriteFsync);
BENCHMARK(BM_LoadSave);

// Shows the runs as usual and keeps each one's time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports)
            if (r.run_type == Run::RT_Iteration)
                Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qfbench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    Folder = pattern;
    if (!savefixture::WriteSave(SavePath()))
        return 1;

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder);

    const auto& t = reporter.Times;
    if (t.count("BM_LoadSave") && t.count("BM_PlainReadWrite") && t.count("BM_PlainReadWriteFsync")) {
        std::printf("Load+Save / plain read+write:       %.2f\n", t.at("BM_LoadSave") / t.at("BM_PlainReadWrite"));
        std::printf("Load+Save / plain read+write+fsync: %.2f\n",
                    t.at("BM_LoadSave") / t.at("BM_PlainReadWriteFsync"));
    }
    return 0;
}
