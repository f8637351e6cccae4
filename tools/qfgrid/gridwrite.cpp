#include "gridwrite.h"

#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

bool WriteSave(TZubFileDump& image, TWritePrompts& prompts)
{
    const AnsiString name = image.FileName;
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = Trim(name);
    backup.BackUpFileName = "";
    TSaveSteps steps;
    steps.Pause = [&prompts](int) { prompts.Wait(TFileLock::PollIntervalMs); };
    steps.OverwriteChanged = [&] { return prompts.AskYesNo(SaveChangedText(name)); };
    // The history reaches further back than the .BAK; when it cannot be written the player
    // hears why, and the write goes on.
    steps.KeepVersion = [&](int savedFd, AnsiString& error) {
        error = KeepVersion(name, savedFd);
        if (!error.empty())
            prompts.ShowWarning(error);
        return true;
    };
    steps.BackUp = &backup;
    steps.WriteWithoutBackup = [&prompts](const AnsiString& error, const AnsiString& question) {
        prompts.ShowMessage(error);
        return prompts.AskYesNo(question);
    };
    TSaveResult result;
    AnsiString message, notice;
    {
        // The lock lasts to the end of the write; what follows is shown without it, so that no
        // other writer waits on a box the player has not closed yet.
        TSaveRoad road;
        result = road.Save(image, steps);
        message = road.ErrMsg;
        notice = road.Notice;
    }
    // Another program's write during this one, kept in the history: told whatever the result.
    if (!notice.empty())
        prompts.ShowWarning(notice);
    switch (result) {
    case TSaveResult::Written:
        return true;
    case TSaveResult::Busy:
        prompts.ShowWarning(message);
        break;
    case TSaveResult::Declined:
        break;
    case TSaveResult::Failed:
        prompts.ShowMessage(message);
        break;
    case TSaveResult::Refused:
    case TSaveResult::Torn:
        prompts.ShowStop(message);
        break;
    }
    return false;
}
