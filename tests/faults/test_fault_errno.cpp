// Every system call of a write failed in turn with each error a disk gives, as SQLite's test
// harness fails its system calls: `qfsave set` changes one value of a save that has a .BAK and a
// history of versions, while the n-th call of one kind (open, create, mkdir, lock, read, write,
// copy, truncate, chmod, fsync, folder sync, rename, link; rtl/sysfault.h) fails with ENOSPC, EIO,
// EDQUOT, EACCES or EINTR. These are POSIX errno values: the table runs where rtl's POSIX parts
// do. The steps are the calls a dry run makes, so a step added to the road is in the table
// without the table changing.
//
// A second table fails the step's call and every later one of its kind, as a disk that stays full
// does. In every cell the player is told the reason, or the road went round the fault and ended as
// the dry run did (a failed write, copy, truncate or fsync of a file's bytes is never gone round
// untold, EINTR excepted, which a loop makes again); the save holds its old bytes or its new
// ones, never a mix; the .BAK is the earlier one or the old save; no temporary is left beside the
// save or in the history; every version of the history reads back, and the one this write keeps
// is there unless the player was told why not.
#include "faultkit.h"
#include "qfsave.h"
#include "rtl/syserror.h"
#include "savefile/history.h"
#include "savefile/savewrite.h"
#include "savefile/tables.h"
#include "sysfaults.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using faultkit::EarlierBackup;
using faultkit::NewSave;
using faultkit::OldSave;
using sysfaults::TFaults;
using sysfaults::TStep;

namespace {

using TBytes = std::vector<uint8_t>;

const int Errnos[] = {ENOSPC, EIO, EDQUOT, EACCES, EINTR};

// The save's history before the write: two earlier states of the save's size, so that the
// write's version step compares bytes with the newest of them before it keeps the old save.
const std::vector<TBytes>& EarlierVersions()
{
    static const std::vector<TBytes> versions = [] {
        std::vector<TBytes> v(2, OldSave());
        v[0][1000] ^= 0x5A;
        v[1][2000] ^= 0x5A;
        return v;
    }();
    return versions;
}

std::string ReasonOf(int code) { return SysErrorMessage(SysError("", code)); }

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The two roads a player writes by.
enum class TRoad {
    Command, // qfsave set, whose messages give the system's reason
    Window,  // the editors' write, whose texts are the windows' own; every question answered yes
};

// The window's boxes, each text on a line of its own; every question answered yes.
class TBoxes : public TWritePrompts {
public:
    bool AskYesNo(const AnsiString& text) override
    {
        Show(text);
        return true;
    }
    TAnswer AskYesNoCancel(const AnsiString& text) override
    {
        Show(text);
        return Yes;
    }
    void ShowMessage(const AnsiString& text) override { Show(text); }
    void ShowWarning(const AnsiString& text) override { Show(text); }
    void ShowStop(const AnsiString& text) override { Show(text); }
    void Wait(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }

    std::string Text;

private:
    void Show(const AnsiString& text) { Text += text + "\n"; }
};

// What a road left behind.
struct TEnd {
    int Code = -1;
    std::string Err;
    TBytes Save, BackUp;
    std::vector<TBytes> Versions; // oldest first
    std::string HistoryError;     // ListVersions's, when it failed
    bool TornMark = false;
    std::vector<std::string> Strays; // names beside the save or in the history that are not theirs
};

// A save with its .BAK and history, in folders of its own, and `qfsave set` run over it. Each
// Reset puts the same three back: the history is made once and copied, as its fsyncs would
// otherwise take most of the table's time.
class TScene {
public:
    TScene()
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        FOldData = data ? data : "";
        setenv("XDG_DATA_HOME", FData.Path().c_str(), 1);
        for (const TBytes& version : EarlierVersions()) {
            testfiles::WriteBytes(Save, version);
            if (!AddHistoryVersion(Save, nullptr).Ok)
                throw std::runtime_error("cannot make the history");
        }
        fs::rename(HistoryFolder(), FTemplate / "qfedit");
        Reset();
    }
    ~TScene() { setenv("XDG_DATA_HOME", FOldData.c_str(), 1); }

    void Reset() const
    {
        fs::remove_all(HistoryFolder());
        for (const std::string& name : FDir.Entries())
            fs::remove(FDir / name);
        fs::copy(FTemplate / "qfedit", HistoryFolder(), fs::copy_options::recursive);
        testfiles::WriteBytes(Save, OldSave());
        testfiles::WriteBytes(BackUp, EarlierBackup());
        // Written a while ago, so that the load reads it once in every cell, however slow the
        // machine: the steps of a cell are the dry run's.
        fs::last_write_time(Save, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }

    // The player sets country 7's money, as faultkit's NewSave has it: exit ExitOk when it was
    // written, with the messages in err.
    int Run(std::string& err, TRoad road = TRoad::Command) const
    {
        if (road == TRoad::Window)
            return RunWindow(err);
        std::ostringstream out, errors;
        const int code =
            qfsave::RunQfSave({"set", Save, "countries", std::to_string(faultkit::RoadRecord),
                               "Money=" + std::to_string(faultkit::RoadMoney)},
                              out, errors);
        err = errors.str();
        return code;
    }

    TEnd End(int code, const std::string& err) const
    {
        TEnd end;
        end.Code = code;
        end.Err = err;
        end.Save = testfiles::ReadBytes(Save);
        end.BackUp = testfiles::ReadBytes(BackUp);
        std::vector<THistoryVersion> versions;
        const TOutcome listed = ListVersions(Save, versions);
        if (!listed.Ok)
            end.HistoryError = listed.Message;
        for (auto v = versions.rbegin(); v != versions.rend(); ++v)
            end.Versions.push_back(testfiles::ReadBytes(v->Path));
        for (const std::string& name : FDir.Entries())
            if (name != "User1.qf" && name != "User1.BAK")
                end.Strays.push_back(name);
        const fs::path root = HistoryFolder() / "history";
        int folders = 0;
        for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
            if (++folders > 1) {
                end.Strays.push_back(folder.path().filename().string());
                continue;
            }
            for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                end.TornMark = end.TornMark || name == "torn";
                // The history's own files: its index, its marks and notes, its versions.
                const bool own =
                    name == "index" || name == "torn" || name == "backup" || name == "missing";
                if (!own && !(e.is_regular_file() && name.size() > 26 && name[8] == 'T'))
                    end.Strays.push_back("history/" + name);
            }
        }
        return end;
    }

    TEnd RunToEnd() const
    {
        std::string err;
        const int code = Run(err);
        return End(code, err);
    }

private:
    // The window loads the save, the player types the money into its box, and it writes.
    int RunWindow(std::string& err) const
    {
        TZubFileDump dump(nullptr);
        dump.FileName = Save;
        if (!dump.Load()) {
            err = dump.ErrMsg + "\n";
            return qfsave::ExitFile;
        }
        TSaveRecords records(dump, {&CountryTable});
        const TFieldDef* money = CountryTable.FindField("Money");
        records.SetValue({&CountryTable, faultkit::RoadRecord,
                          static_cast<int>(money - CountryTable.Fields.data())},
                         faultkit::RoadMoney);
        TZubBackUpFile backup(nullptr);
        TBoxes boxes;
        const TWindowWrite written = WriteFromWindow(records, backup, boxes);
        err = boxes.Text;
        return written == TWindowWrite::Written ? qfsave::ExitOk : qfsave::ExitFile;
    }

    fs::path HistoryFolder() const { return fs::path(FData.Path()) / "qfedit"; }

    testfiles::TTempDir FDir, FData, FTemplateDir;
    const fs::path FTemplate = FTemplateDir.Path();
    std::string FOldData;

public:
    const std::string Save = FDir / "User1.qf";
    const std::string BackUp = FDir / "User1.BAK";
};

// The calls of a road that no fault meets, and how it ends.
struct TDryRun {
    std::vector<TStep> Calls;
    TEnd End;
    int Count(TSysCall call) const
    {
        int n = 0;
        for (const TStep& s : Calls)
            n += s.Call == call;
        return n;
    }
};

TDryRun DryRun(const TScene& scene, TRoad road = TRoad::Command)
{
    scene.Reset();
    TDryRun dry;
    std::string err;
    int code;
    {
        TFaults counting;
        code = scene.Run(err, road);
        dry.Calls = counting.Calls();
    }
    dry.End = scene.End(code, err);
    return dry;
}

// A fault of a file's bytes that nothing could go round: it must be told.
bool IsDataCall(TSysCall call)
{
    return call == TSysCall::Write || call == TSysCall::Copy || call == TSysCall::Truncate ||
           call == TSysCall::Fsync;
}

bool HasVersion(const TEnd& end, const TBytes& bytes)
{
    for (const TBytes& v : end.Versions)
        if (v == bytes)
            return true;
    return false;
}

// What is wrong with the end of a road whose step failed with code; "" when nothing is. told:
// the player was told of the fault (qfsave gives its reason; a window says what failed in its
// own words).
std::string Judge(const TEnd& end, const TDryRun& dry, const TStep& step, int code, bool fired,
                  bool told)
{
    std::vector<std::string> wrong;
    if (!fired)
        wrong.push_back("the call to fail never came");
    if (end.Code != qfsave::ExitOk && end.Code != qfsave::ExitFile)
        wrong.push_back("exit " + std::to_string(end.Code));
    for (const std::string& stray : end.Strays)
        wrong.push_back("left behind: " + stray);
    if (!end.HistoryError.empty())
        wrong.push_back("history unreadable: " + end.HistoryError);
    const std::vector<TBytes>& earlier = EarlierVersions();
    const bool earlierKept = end.Versions.size() >= earlier.size() &&
                             std::equal(earlier.begin(), earlier.end(), end.Versions.begin());
    if (!earlierKept)
        wrong.push_back("an earlier version lost or changed");
    for (size_t i = earlier.size(); i < end.Versions.size(); ++i)
        if (end.Versions[i] != OldSave())
            wrong.push_back("a version that is not the old save");
    if (end.Save != OldSave() && !HasVersion(end, OldSave()) &&
        !Contains(end.Err, "履歴を保存できませんでした"))
        wrong.push_back("the old save replaced behind no version, untold");
    if (end.BackUp != EarlierBackup() && end.BackUp != OldSave())
        wrong.push_back("the .BAK is neither the earlier one nor the old save");
    if (end.Code == qfsave::ExitOk && end.Save != NewSave())
        wrong.push_back("done, but the save does not hold the new bytes");
    if (end.Code != qfsave::ExitOk && end.Save != OldSave())
        wrong.push_back(end.Save == NewSave() ? "written, but told it was not"
                                              : "the save holds neither its old bytes nor the new");
    if (end.TornMark)
        wrong.push_back("marked torn");
    const bool asDry = end.Code == dry.End.Code && end.Err == dry.End.Err &&
                       end.Save == dry.End.Save && end.BackUp == dry.End.BackUp &&
                       end.Versions == dry.End.Versions;
    if (!told && !asDry)
        wrong.push_back("not told, and not the end of the dry run: exit " +
                        std::to_string(end.Code) + ", \"" + end.Err + "\"");
    if (!told && code != EINTR && IsDataCall(step.Call))
        wrong.push_back("a failed " + sysfaults::Describe(step) + " passed untold");
    std::string text;
    for (const std::string& w : wrong)
        text += (text.empty() ? "" : "; ") + w;
    return text;
}

// One cell: the road run with step's call failing with code.
struct TCell {
    TEnd End;
    bool Fired = false;
    std::vector<TStep> Calls;
};

TCell RunCell(const TScene& scene, const TStep& step, int code, bool persist = false,
              TRoad road = TRoad::Command)
{
    scene.Reset();
    TCell cell;
    std::string err;
    int exit;
    {
        TFaults fault(step, code, persist);
        exit = scene.Run(err, road);
        cell.Fired = fault.Fired();
        cell.Calls = fault.Calls();
    }
    cell.End = scene.End(exit, err);
    return cell;
}

// The last call of a kind in the dry run.
TStep Last(const TDryRun& dry, TSysCall call) { return {call, dry.Count(call)}; }

// The last call of a kind before the save's own temporary is made (the dry run's last create):
// a step of the backup, where the save's write makes the same calls after it.
TStep LastBeforeTheSavesWrite(const TDryRun& dry, TSysCall call)
{
    int seen = 0, before = 0;
    for (const TStep& s : dry.Calls) {
        if (s.Call == TSysCall::Create)
            before = seen;
        seen += s.Call == call;
    }
    return {call, before};
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

class ErrnoTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dry = DryRun(Scene);
        ASSERT_EQ(Dry.End.Code, qfsave::ExitOk) << Dry.End.Err;
        ASSERT_EQ(Dry.End.Err, "");
        ASSERT_EQ(Dry.End.Save, NewSave());
        ASSERT_EQ(Dry.End.BackUp, OldSave());
        ASSERT_EQ(Dry.End.Versions.size(), EarlierVersions().size() + 1);
    }

    const TScene Scene;
    TDryRun Dry;
};

} // namespace

TEST_F(ErrnoTable, EveryStepOfTheWriteFailedWithEachErrorLeavesEveryFileWholeAndTellsWhy)
{
    const auto start = std::chrono::steady_clock::now();
    std::string steps;
    for (const TStep& s : Dry.Calls)
        steps += (steps.empty() ? "" : ", ") + sysfaults::Describe(s);
    std::printf("the dry run's %zu calls: %s\n", Dry.Calls.size(), steps.c_str());

    int cells = 0, told = 0, wrong = 0;
    for (const TStep& step : Dry.Calls)
        for (const int code : Errnos) {
            const TCell cell = RunCell(Scene, step, code);
            const std::string problems = Judge(cell.End, Dry, step, code, cell.Fired,
                                               Contains(cell.End.Err, ReasonOf(code)));
            ++cells;
            told += Contains(cell.End.Err, ReasonOf(code));
            if (!problems.empty()) {
                ++wrong;
                ADD_FAILURE() << sysfaults::Describe(step) << " " << sysfaults::ErrnoName(code)
                              << ": " << problems;
            }
        }
    std::printf("%zu steps x %zu errors: %d cells, %d told the reason, %d wrong, %.1f s\n",
                Dry.Calls.size(), std::size(Errnos), cells, told, wrong, Seconds(start));
}

// What the player reads for a few cells, word for word. The road begins with the lock's open;
// the first copy is the version's, the last before the save's temporary the backup's; the last
// copy (the save into its temporary), the last write (the changed bytes) and the last fsync are
// the save's own.
TEST_F(ErrnoTable, ThePlayerReadsTheStepsTextWithTheDisksReason)
{
    ASSERT_EQ(sysfaults::Describe(Dry.Calls.at(0)), "open 1");
    ASSERT_EQ(sysfaults::Describe(Dry.Calls.at(1)), "lock 1");

    TCell cell = RunCell(Scene, {TSysCall::Open, 1}, EACCES);
    EXPECT_EQ(cell.End.Err,
              "qfsave: ﾌｧｲﾙ " + Scene.Save + " を作成できません（アクセスが許可されていません）\n");
    EXPECT_EQ(cell.End.Code, qfsave::ExitFile);
    EXPECT_TRUE(cell.End.Save == OldSave());

    cell = RunCell(Scene, {TSysCall::Copy, 1}, ENOSPC);
    const std::string kept = "qfsave: 履歴を保存できませんでした: " + HistoryRoot() + "/";
    EXPECT_EQ(cell.End.Err.substr(0, kept.size()), kept) << cell.End.Err;
    const std::string reason = ": ディスクに空きがありません\n";
    EXPECT_TRUE(cell.End.Err.size() > kept.size() + reason.size() &&
                cell.End.Err.compare(cell.End.Err.size() - reason.size(), reason.size(), reason) ==
                    0)
        << cell.End.Err;
    EXPECT_EQ(cell.End.Code, qfsave::ExitOk);
    EXPECT_TRUE(cell.End.Save == NewSave());
    EXPECT_TRUE(cell.End.BackUp == OldSave());
    EXPECT_TRUE(cell.End.Versions == EarlierVersions());

    cell = RunCell(Scene, LastBeforeTheSavesWrite(Dry, TSysCall::Copy), EDQUOT);
    EXPECT_EQ(
        cell.End.Err,
        "qfsave: バックアップ処理でエラーが発生しました。（ディスクの割り当てを超えています）\n"
        "qfsave: バックアップを作れなかったので、ファイルは書き換えていません（--no-bak "
        "を付ければバックアップなしで書き込みます）。\n");
    EXPECT_EQ(cell.End.Code, qfsave::ExitFile);
    EXPECT_TRUE(cell.End.Save == OldSave());
    EXPECT_TRUE(cell.End.BackUp == EarlierBackup());

    for (const TSysCall call : {TSysCall::Copy, TSysCall::Write, TSysCall::Fsync}) {
        cell = RunCell(Scene, Last(Dry, call), EIO);
        EXPECT_EQ(cell.End.Err, "qfsave: ｽﾄﾘｰﾑへの書き込みｴﾗｰ（入出力エラーです）\n");
        EXPECT_EQ(cell.End.Code, qfsave::ExitFile);
        EXPECT_TRUE(cell.End.Save == OldSave());
        EXPECT_TRUE(cell.End.BackUp == OldSave());
        EXPECT_TRUE(cell.End.Strays.empty());
    }
}

// A signal in the middle of a read, write, copy or the save's lock: the loop around the call
// makes it again, and the write ends as though nothing had happened.
TEST_F(ErrnoTable, EintrWhereALoopRetriesIsMadeAgainAndTheWriteSucceeds)
{
    int retried = 0;
    for (const TStep& step : Dry.Calls) {
        const bool looped = step.Call == TSysCall::Read || step.Call == TSysCall::Write ||
                            step.Call == TSysCall::Copy ||
                            (step.Call == TSysCall::Lock && step.Nth == 1);
        if (!looped)
            continue;
        SCOPED_TRACE(sysfaults::Describe(step));
        const TCell cell = RunCell(Scene, step, EINTR);
        ASSERT_TRUE(cell.Fired);
        EXPECT_EQ(cell.End.Code, qfsave::ExitOk);
        EXPECT_EQ(cell.End.Err, "");
        EXPECT_TRUE(cell.End.Save == NewSave());
        EXPECT_TRUE(cell.End.BackUp == OldSave());
        EXPECT_TRUE(cell.End.Versions == Dry.End.Versions);
        int calls = 0;
        for (const TStep& s : cell.Calls)
            calls += s.Call == step.Call;
        EXPECT_EQ(calls, Dry.Count(step.Call) + 1) << "the interrupted call was not made again";
        ++retried;
    }
    EXPECT_GT(retried, 0);
}

// The history's index that cannot be read for a moment is the save's own all the same: the
// version fails with the reason, and no second folder starts the save's history anew, where no
// listing would find the version kept in it. The load reads once; the next read is the index's.
TEST_F(ErrnoTable, AReadErrorOnTheHistorysIndexFailsTheVersionAndStartsNoSecondFolder)
{
    const TCell cell = RunCell(Scene, {TSysCall::Read, 2}, EIO);
    const std::string kept = "qfsave: 履歴を保存できませんでした: " + HistoryRoot() + "/";
    EXPECT_EQ(cell.End.Err.substr(0, kept.size()), kept) << cell.End.Err;
    EXPECT_TRUE(Contains(cell.End.Err, ": 入出力エラーです\n")) << cell.End.Err;
    EXPECT_EQ(cell.End.Code, qfsave::ExitOk);
    EXPECT_TRUE(cell.End.Save == NewSave());
    EXPECT_TRUE(cell.End.Versions == EarlierVersions());
    EXPECT_TRUE(cell.End.Strays.empty()) << cell.End.Strays.front();
}

// The same table with a fault that stays, as a full disk does: the step's call and every later
// call of its kind fail (EINTR, which a loop makes again, would never end).
TEST_F(ErrnoTable, AFaultThatStaysForEveryLaterCallOfItsKindLeavesTheFilesAsWhole)
{
    const auto start = std::chrono::steady_clock::now();
    int cells = 0, wrong = 0;
    for (const TStep& step : Dry.Calls)
        for (const int code : Errnos) {
            if (code == EINTR)
                continue;
            const TCell cell = RunCell(Scene, step, code, true);
            const std::string problems = Judge(cell.End, Dry, step, code, cell.Fired,
                                               Contains(cell.End.Err, ReasonOf(code)));
            ++cells;
            if (!problems.empty()) {
                ++wrong;
                ADD_FAILURE() << sysfaults::Describe(step) << " " << sysfaults::ErrnoName(code)
                              << " from then on: " << problems;
            }
        }
    std::printf("%zu steps x %zu errors from then on: %d cells, %d wrong, %.1f s\n",
                Dry.Calls.size(), std::size(Errnos) - 1, cells, wrong, Seconds(start));
}

// The editors' write through the same table: the windows' texts carry no system reason, so a
// box said is what tells the player, and the player answers yes to every question (a write
// without the .BAK included), which takes the road on past a failed backup.
TEST_F(ErrnoTable, TheWindowsWriteThroughTheSameTableLeavesEveryFileWholeAndSaysSo)
{
    const auto start = std::chrono::steady_clock::now();
    const TDryRun dry = DryRun(Scene, TRoad::Window);
    ASSERT_EQ(dry.End.Code, qfsave::ExitOk) << dry.End.Err;
    ASSERT_EQ(dry.End.Err, "");
    ASSERT_TRUE(dry.End.Save == NewSave());
    int cells = 0, wrong = 0;
    for (const TStep& step : dry.Calls)
        for (const int code : Errnos) {
            const TCell cell = RunCell(Scene, step, code, false, TRoad::Window);
            const std::string problems =
                Judge(cell.End, dry, step, code, cell.Fired, !cell.End.Err.empty());
            ++cells;
            if (!problems.empty()) {
                ++wrong;
                ADD_FAILURE() << sysfaults::Describe(step) << " " << sysfaults::ErrnoName(code)
                              << ": " << problems;
            }
        }
    std::printf("the window's write, %zu steps x %zu errors: %d cells, %d wrong, %.1f s\n",
                dry.Calls.size(), std::size(Errnos), cells, wrong, Seconds(start));

    // The backup's copy failed: the player hears so, says yes, and the save is written without it.
    const TCell backup =
        RunCell(Scene, LastBeforeTheSavesWrite(dry, TSysCall::Copy), ENOSPC, false, TRoad::Window);
    EXPECT_EQ(backup.End.Err, std::string("バックアップ処理でエラーが発生しました。\n") +
                                  SaveNoBackUpQuestion + "\n");
    EXPECT_TRUE(backup.End.Save == NewSave());
    EXPECT_TRUE(backup.End.BackUp == EarlierBackup());
    // The save's own fsync failed: its text, and the save as it was.
    const TCell save = RunCell(Scene, Last(dry, TSysCall::Fsync), EIO, false, TRoad::Window);
    EXPECT_EQ(save.End.Err, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ\n");
    EXPECT_TRUE(save.End.Save == OldSave());
}
