#include "savefile/savewrite.h"

#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/versions.h"
#include "savefile/zubbkup.h"

#include <algorithm>

namespace {

// More lines than this would push the box past the screen; the rest are counted.
constexpr size_t ConflictLinesShown = 20;

// The merge as the player decides it: the merge question where some change meets no
// conflict (the conflicts alone would ask it twice), then the conflict question where there
// are conflicts.
TMergeChoice AskMerge(const TSaveRecords& records, const std::vector<TFieldChange>& plan,
                      TWritePrompts& prompts)
{
    const size_t conflicts = static_cast<size_t>(std::count_if(
        plan.begin(), plan.end(), [](const TFieldChange& c) { return c.Conflict(); }));
    if (conflicts < plan.size() &&
        !prompts.AskYesNo(SaveMergeText(records.Image().FileName, plan.size())))
        return TMergeChoice::Decline;
    if (conflicts == 0)
        return TMergeChoice::Ours;
    switch (prompts.AskYesNoCancel(SaveConflictText(records, plan))) {
    case TWritePrompts::Yes:
        return TMergeChoice::Ours;
    case TWritePrompts::No:
        return TMergeChoice::Theirs;
    case TWritePrompts::Cancel:
        break;
    }
    return TMergeChoice::Decline;
}

// Runs the road with steps and shows what it says through prompts. The lock lasts to the end of
// the write; the boxes are shown without it, so that no other writer waits on a box the player
// has not closed yet.
TSaveResult RunShown(TZubFileDump& image, const TSaveSteps& steps, TWritePrompts& prompts)
{
    TSaveResult result;
    AnsiString message, notice;
    {
        TSaveRoad road;
        result = road.Save(image, steps);
        message = road.ErrMsg;
        notice = road.Notice;
    }
    switch (result) {
    case TSaveResult::Written:
        break;
    case TSaveResult::Busy:
        prompts.ShowWarning(message);
        break;
    case TSaveResult::Declined:
        break;
    case TSaveResult::Failed:
    case TSaveResult::Unchanged: // not asked for by a window
        prompts.ShowMessage(message);
        break;
    case TSaveResult::Refused:
    case TSaveResult::Torn:
        prompts.ShowStop(message);
        break;
    }
    // Another program's write during ours, kept in the history: told whatever the result.
    if (!notice.empty())
        prompts.ShowWarning(notice);
    return result;
}

// The window keeps painting while the write waits for another writer.
void SetPause(TSaveSteps& steps, TWritePrompts& prompts, int lockTimeoutMs)
{
    steps.Pause = [&prompts](int) { prompts.Wait(TFileLock::PollIntervalMs); };
    steps.LockTimeoutMs = lockTimeoutMs;
}

} // namespace

std::vector<AnsiString> SaveConflictLines(const TSaveRecords& records,
                                          const std::vector<TFieldChange>& plan)
{
    std::vector<AnsiString> lines;
    size_t more = 0;
    for (const TFieldChange& change : plan) {
        if (!change.Conflict())
            continue;
        if (lines.size() == ConflictLinesShown) {
            ++more;
            continue;
        }
        lines.push_back(records.Describe(change.Field) + ": ファイル " +
                        TSaveRecords::ValueText(change.Field, change.OnDisk) + "、こちら " +
                        TSaveRecords::ValueText(change.Field, change.Wanted));
    }
    if (more)
        lines.push_back("ほか " + IntToStr(static_cast<int64_t>(more)) + " 件");
    return lines;
}

AnsiString SaveConflictText(const TSaveRecords& records, const std::vector<TFieldChange>& plan)
{
    AnsiString text = "次の値はほかのプログラムも変更しました。\n";
    for (const AnsiString& line : SaveConflictLines(records, plan))
        text += line + "\n";
    return text + "はい: こちらの値を書き込みます。いいえ: ファイルの値を残します。";
}

TWindowWrite WriteFromWindow(TSaveRecords& records, TZubBackUpFile& backup, TWritePrompts& prompts,
                             int lockTimeoutMs)
{
    TZubFileDump& image = records.Image();
    const AnsiString name = image.FileName;
    backup.OrgFileName = Trim(name);
    backup.BackUpFileName = "";
    TSaveSteps steps;
    SetPause(steps, prompts, lockTimeoutMs);
    steps.OverwriteChanged = [&] { return prompts.AskYesNo(SaveChangedText(name)); };
    steps.Records = &records;
    bool rebased = false;
    steps.MergeChanged = [&](const std::vector<TFieldChange>& plan) {
        const TMergeChoice choice = AskMerge(records, plan, prompts);
        rebased = choice != TMergeChoice::Decline;
        return choice;
    };
    // The history reaches further back than the .BAK; when it cannot be written the player
    // hears why, and the write goes on.
    steps.KeepInHistory = [&](const TFd& saved) {
        const TOutcome added = AddHistoryVersion(name, &saved);
        if (!added.Ok)
            prompts.ShowWarning(added.Message);
        return HistoryKeepOf(added);
    };
    steps.BackUp = &backup;
    steps.WriteWithoutBackup = [&prompts](const AnsiString& error, const AnsiString& question) {
        prompts.ShowMessage(error);
        return prompts.AskYesNo(question);
    };
    const TSaveResult result = RunShown(image, steps, prompts);
    if (result == TSaveResult::Written)
        return TWindowWrite::Written;
    return rebased ? TWindowWrite::Rebased : TWindowWrite::NotWritten;
}

bool RestoreFromWindow(const AnsiString& save, const TSaveState& state, TWritePrompts& prompts,
                       int lockTimeoutMs)
{
    TZubFileDump image(nullptr);
    const TOutcome loaded =
        LoadStateImage(state.Path, state.Backup ? "バックアップ " : "履歴の版 ", image);
    if (!loaded.Ok) {
        prompts.ShowMessage(loaded.Message);
        return false;
    }
    // User1.qf and User1.bak both back up to User1.BAK: only a state of this save comes back.
    if (state.Backup) {
        const TOutcome ours = CheckBackupOfSave(save, state.Path, image.Stamp);
        if (!ours.Ok) {
            prompts.ShowMessage(ours.Message + "。何も書き込んでいません。");
            return false;
        }
    }
    TSaveSteps steps;
    SetPause(steps, prompts, lockTimeoutMs);
    bool kept = false;
    steps.KeepInHistory = RestoreKeepStep(
        save, false, "戻す前の状態を履歴に残せないので、何も書き込んでいません。",
        [&prompts](const AnsiString& message) { prompts.ShowWarning(message); }, kept);
    PrepareRestore(image, save, steps);
    return RunShown(image, steps, prompts) == TSaveResult::Written;
}
