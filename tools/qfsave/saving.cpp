#include "saving.h"

#include "records.h"
#include "savefile/history.h"

#include <unistd.h>

namespace qfsave {

TSaveSteps CommandSteps(const std::string& path, std::ostream& err)
{
    TSaveSteps steps;
    // A command has no window to keep alive; it only tells why it does not end at once.
    steps.Pause = [path, &err, told = false](int elapsedMs) mutable {
        if (!told && elapsedMs >= 1000) {
            Say(err, "ファイル " + path +
                         " はほかのプログラムが書き込み中です。終わるのを待っています（最長 " +
                         std::to_string(SaveLockTimeoutMs / 1000) + " 秒）。");
            told = true;
        }
        usleep(TFileLock::PollIntervalMs * 1000);
    };
    steps.KeepVersion = [path, &err](int savedFd, AnsiString& error) {
        error = KeepVersion(path, savedFd);
        if (!error.empty())
            Say(err, error);
        return true;
    };
    return steps;
}

void LockSave(TSaveRoad& road, const std::string& path, const TSaveSteps& steps)
{
    if (!road.Lock(path, steps))
        throw TFileError(road.ErrMsg);
}

void WriteLockedSave(TSaveRoad& road, TZubFileDump& image, const TSaveSteps& steps,
                     std::ostream& err)
{
    TSaveSteps answered = steps;
    // A version that must be kept and is not stops the write with its own text, which names no
    // reason of the save's folder.
    bool versionFailed = false;
    if (steps.KeepVersion)
        answered.KeepVersion = [&](int savedFd, AnsiString& error) {
            versionFailed = !steps.KeepVersion(savedFd, error);
            return !versionFailed;
        };
    bool backUpFailed = false;
    answered.WriteWithoutBackup = [&](const AnsiString& error, const AnsiString&) {
        Say(err, error);
        backUpFailed = true;
        return false;
    };
    const TSaveResult result = road.Save(image, answered);
    if (!road.Notice.empty())
        Say(err, road.Notice);
    switch (result) {
    case TSaveResult::Written:
        return;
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
        throw TFileError(road.ErrMsg + (versionFailed ? "" : WriteReason(image.FileName)));
    }
}

} // namespace qfsave
