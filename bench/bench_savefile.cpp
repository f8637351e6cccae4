// The save file's work against the physical floor, in the same run. Load + Save of a real-size
// save against one plain copy of the file; the editor's whole road (load, list every name, show
// and store one record, back up, write) against two plain copies, the least that a backup and a
// write can cost. The atomic writes add a temporary file, an fsync and a rename to each plain
// write, so every plain copy is measured both without and with an fsync to show where the
// difference lies.
#include "ratio.h"
#include "rtl/codec.h"
#include "savefile/saveroad.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"
#include "savefixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Folder;

std::string SavePath() { return Folder + "/User1.qf"; }

// The baseline: one read of the whole file, one write of it to another file.
void PlainCopy(const std::string& to, bool sync)
{
    const int in = open(SavePath().c_str(), O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0)
        throw std::runtime_error("plain open failed");
    std::vector<char> data(static_cast<size_t>(st.st_size));
    const bool readAll = read(in, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(in);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!readAll || out < 0 || write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("plain copy failed");
    if (sync)
        fsync(out);
    close(out);
}

void BM_PlainCopy(benchmark::State& state)
{
    for (auto _ : state)
        PlainCopy(Folder + "/copy.qf", state.range(0));
}

void BM_TwoPlainCopies(benchmark::State& state)
{
    for (auto _ : state) {
        PlainCopy(Folder + "/copy1.qf", state.range(0));
        PlainCopy(Folder + "/copy2.qf", state.range(0));
    }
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

// What the country editor does from "ファイル読み込み" to "データを書き換えました。".
void BM_Road(benchmark::State& state)
{
    const int32_t record = 7;
    for (auto _ : state) {
        TZubFileDump dump(nullptr);
        TZubBackUpFile backup(nullptr);
        dump.FileName = SavePath();
        if (!dump.Load() || !CheckLength(dump, CountryTable).empty()) {
            state.SkipWithError("load failed");
            break;
        }
        for (int32_t i = 0; i < CountryTable.Count; ++i)
            benchmark::DoNotOptimize(DecodeCP932(ReadRecordName(dump, CountryTable, i)));
        dump.Offset = CountryTable.RecordBase(record);
        std::vector<AnsiString> boxes;
        for (const TFieldDef& f : CountryTable.Fields)
            boxes.push_back(IntToStr(ReadField(dump, f)));
        for (size_t i = 0; i < boxes.size(); ++i)
            WriteField(dump, CountryTable.Fields[i], StrToInt(boxes[i]));
        backup.OrgFileName = Trim(dump.FileName);
        backup.BackUpFileName = "";
        TSaveSteps steps;
        steps.BackUp = &backup;
        TSaveRoad road;
        if (road.Save(dump, steps) != TSaveResult::Written) {
            state.SkipWithError("backup or write failed");
            break;
        }
    }
}

BENCHMARK(BM_PlainCopy)->ArgName("fsync")->Arg(0)->Arg(1);
BENCHMARK(BM_TwoPlainCopies)->ArgName("fsync")->Arg(0)->Arg(1);
BENCHMARK(BM_LoadSave);
BENCHMARK(BM_Road);

} // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qfbench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    Folder = pattern;
    if (!savefixture::WriteSave(SavePath()))
        return 1;
    const int status = benchratio::RunWithRatios(
        argc, argv,
        {{"Load+Save / plain copy:", "BM_LoadSave", "BM_PlainCopy/fsync:0"},
         {"Load+Save / plain copy+fsync:", "BM_LoadSave", "BM_PlainCopy/fsync:1"},
         {"road / two plain copies:", "BM_Road", "BM_TwoPlainCopies/fsync:0"},
         {"road / two plain copies+fsync:", "BM_Road", "BM_TwoPlainCopies/fsync:1"}});
    std::filesystem::remove_all(Folder);
    return status;
}
