/*
 * Puts the save road's questions and results into a command's terms: lines on err, a bool, or a
 * TFileError that ends the command. CommandSteps builds the callbacks for waiting and for the
 * history, LockSave takes the lock with them, and WriteLockedSave wraps a copy of them to learn
 * which one stopped the write before it picks the message. One TSaveRoad must go through both the
 * lock and the write, since it carries the lock from one to the other.
 */
#include "saving.h"

#include "records.h"
#include "savefile/history.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qfsave {

TSaveSteps CommandSteps(const std::string& path, std::ostream& err, const TRunSettings& settings)
{
    TSaveSteps steps;
    steps.LockTimeoutMs = settings.LockTimeoutMs;
    // A command has no window to keep alive; it only tells why it does not end at once.
    const int timeoutMs = steps.LockTimeoutMs;
    // The lambda keeps told between calls, so the notice is said once and not at every poll. It
    // holds err by reference, so the stream must outlive the steps. The limit is shown in whole
    // seconds: 10000 ms reads 10.
    steps.Pause = [path, &err, timeoutMs, told = false](int elapsedMs) mutable {
        if (!told && elapsedMs >= 1000) {
            Say(err, "ファイル " + path +
                         " はほかのプログラムが書き込み中です。終わるのを待っています（最長 " +
                         std::to_string(timeoutMs / 1000) + " 秒）。");
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(TFileLock::PollIntervalMs));
    };
    steps.KeepInHistory = [path, &err](const TFd& saved) {
        const TOutcome added = AddHistoryVersion(path, &saved);
        if (!added.Ok)
            Say(err, added.Message);
        return HistoryKeepOf(added);
    };
    return steps;
}

void LockSave(TSaveRoad& road, const std::string& path, const TSaveSteps& steps)
{
    if (!road.Lock(path, steps))
        throw TFileError(road.ErrMsg + Reason(road.Error));
}

bool WriteLockedSave(TSaveRoad& road, TZubFileDump& image, const TSaveSteps& steps,
                     std::ostream& err)
{
    // Changed on a copy, so the caller's steps keep their own callbacks; the wrappers below refer
    // to locals and serve only this call.
    TSaveSteps answered = steps;
    // A version that must be kept and is not stops the write with its own text, which names no
    // reason of the save's folder.
    bool versionFailed = false;
    if (steps.KeepInHistory)
        answered.KeepInHistory = [&](const TFd& saved) {
            const THistoryKeep keep = steps.KeepInHistory(saved);
            versionFailed = keep.Status == THistoryKeep::Stop;
            return keep;
        };
    bool backUpFailed = false;
    // Says the backup's own error at once and answers no; the flag lets Declined below tell this
    // from other refusals.
    answered.WriteWithoutBackup = [&](const AnsiString& error, const AnsiString&) {
        Say(err, error + Reason(steps.BackUp->Error));
        backUpFailed = true;
        return false;
    };
    const TSaveResult result = road.Save(image, answered);
    if (!road.Notice.empty())
        Say(err, road.Notice);
    switch (result) {
    case TSaveResult::Written:
        return true;
    case TSaveResult::Unchanged:
        return false;
    case TSaveResult::Refused:
    case TSaveResult::Torn:
        throw TFileError(road.ErrMsg);
    case TSaveResult::Declined:
        if (backUpFailed)
            throw TFileError("バックアップを作れなかったので、ファイルは書き換えていません"
                             "（--no-bak を付ければバックアップなしで書き込みます）。");
        Say(err, road.ErrMsg);
        throw TFileError("ファイルは書き換えていません。");
    case TSaveResult::Busy:
        throw TFileError(road.ErrMsg);
    case TSaveResult::Failed:
        throw TFileError(road.ErrMsg + (versionFailed ? "" : Reason(road.Error)));
    }
    // Reached only by a value outside the cases above, each of which returns or throws.
    throw std::logic_error("an unknown result of the save road");
}

} // namespace qfsave
