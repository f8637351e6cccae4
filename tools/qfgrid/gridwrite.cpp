#include "gridwrite.h"

#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

bool WriteSave(TZubFileDump& image, TWritePrompts& prompts)
{
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = Trim(image.FileName);
    backup.BackUpFileName = "";
    backup.BackUp();
    if (image.Save())
        return true;
    prompts.ShowMessage(image.ErrMsg);
    return false;
}
