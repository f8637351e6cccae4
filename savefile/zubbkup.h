// The backup copy. Before every write the save file on disk is copied to a backup beside it
// ("User1.qf" -> "User1.BAK"), so the former content survives the write. The copy goes
// through the same write as the save itself: a failed copy leaves the previous backup whole,
// and a symlink at the backup's name is replaced rather than written through. A new backup
// takes the save's permission bits, never an older backup's, and a backup that would land on
// the save's own file (a save named "User1.BAK") is a failed backup.
#pragma once

#include "rtl/classes.h"
#include "rtl/filehandle.h"
#include "rtl/syserror.h"

class TZubBackUpFile : public TComponent {
public:
    explicit TZubBackUpFile(TComponent* AOwner);
    ~TZubBackUpFile() override;

    // Each name is used trimmed of the bytes 0 to 32 at both ends; the fields keep what was set.
    AnsiString OrgFileName;
    AnsiString BackUpFileName; // made up by BackUp when blank
    AnsiString ErrMsg;         // the most recent failure; never cleared
    TSysError Error;           // the system's reason for it, when a system call failed

    // Copies OrgFileName to BackUpFileName, replacing an older backup.
    bool BackUp();
    // Copies the open save, the very file a write is about to replace, to
    // BackUpFileName (made up from OrgFileName when blank), and flushes the copy to disk.
    bool BackUpFrom(const TFd& save);
    // Copies BackUpFileName, which must be a regular file and no symlink, over OrgFileName
    // (through a symlink at OrgFileName to its target).
    bool Restore();
    // Deletes BackUpFileName; true whenever a name was given.
    bool Delete();

    // The name with its extension replaced by ".BAK" ("~ZUBBKUP.BAK" when nothing is left), or ""
    // with ErrMsg set when its final component holds a wildcard. Names are split as Shift_JIS
    // text: a trail byte equal to a backslash is no separator. Nothing is cut from a long name.
    AnsiString MakeBackUpName(const AnsiString& name);

private:
    // The copy of BackUp and BackUpFrom; openError is why save is not open, when it is not.
    bool CopySave(const TFd& save, const TSysError& openError);
};
