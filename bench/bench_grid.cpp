// The grid's own work against a plain read of the same save, in the same run: opening a save
// (the whole file read, both tables' names decoded and every cell's written value kept), and
// a bulk edit of all 202 generals' loyalty with its undo (the checks, the undo step, the writes
// into the image and the count of unwritten values that the status line shows).
#include "gridsave.h"
#include "ratio.h"
#include "savefixture.h"
#include "scratch.h"
#include "tablemodel.h"

#include <QUndoStack>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Folder;

std::string SavePath() { return Folder + "/User1.qf"; }

void BM_PlainRead(benchmark::State& state)
{
    for (auto _ : state) {
        const int in = open(SavePath().c_str(), O_RDONLY);
        struct stat st;
        if (in < 0 || fstat(in, &st) != 0)
            throw std::runtime_error("plain open failed");
        std::vector<char> data(static_cast<size_t>(st.st_size));
        if (read(in, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            throw std::runtime_error("plain read failed");
        close(in);
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_GridLoad(benchmark::State& state)
{
    for (auto _ : state) {
        TGridSave save;
        const TOutcome loaded = save.Load(SavePath());
        if (!loaded.Ok)
            state.SkipWithError(loaded.Message.c_str());
    }
}

void BM_GridBulkEdit(benchmark::State& state)
{
    TGridSave save;
    if (!save.Load(SavePath()).Ok)
        state.SkipWithError("the save did not load");
    QUndoStack undo;
    TTableModel generals(GeneralTable, save, undo);
    const int loyalty = TTableModel::FirstValueColumn; // the first row of the general table
    std::vector<TTableModel::TCellEdit> edits;
    for (int r = 0; r < GeneralTable.Count; ++r)
        edits.push_back({r, loyalty, 77});
    for (auto _ : state) {
        generals.Apply(edits, QStringLiteral("bench"));
        benchmark::DoNotOptimize(save.ChangedCount());
        undo.undo();
        benchmark::DoNotOptimize(save.ChangedCount());
    }
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridBulkEdit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const benchscratch::TScratchFolder scratch("qfbench");
    if (scratch.Path.empty())
        return 1;
    Folder = scratch.Path;
    if (!savefixture::WriteFixtureSave(SavePath()))
        return 1;
    const int status = benchratio::RunWithRatios(
        argc, argv,
        {{"grid load / plain read:", "BM_GridLoad", "BM_PlainRead"},
         {"bulk edit of 202 + undo / plain read:", "BM_GridBulkEdit", "BM_PlainRead"}});
    return status;
}
