// How the grid writes its save: one function between the window and the savefile core, so
// the grid's write takes the editors' road with the editors' texts. The window answers the
// road's questions and shows its messages through TWritePrompts.
#pragma once

#include "rtl/sysutils.h"

class TZubFileDump;

class TWritePrompts {
public:
    virtual ~TWritePrompts() = default;
    // A warning with はい and いいえ under 確認, いいえ the default; true for はい.
    virtual bool AskYesNo(const AnsiString& text) = 0;
    // A plain message with OK.
    virtual void ShowMessage(const AnsiString& text) = 0;
    // A warning with OK under 確認.
    virtual void ShowWarning(const AnsiString& text) = 0;
    // An error with OK and the stop icon under 確認.
    virtual void ShowStop(const AnsiString& text) = 0;
    // Keeps the window alive for about ms while the write waits for another writer.
    virtual void Wait(int ms) = 0;
};

// Writes the image over its FileName on the save road (savefile/saveroad.h): the save locked,
// a save changed since its load written over only after a question, the file as it is kept in
// the version history (a history that cannot be written is shown, and the write goes on), a
// backup first or a
// question, then the atomic replace or the guarded rewrite. True when the file was written;
// every failure has been shown, and a declined question has been answered, when it returns
// false. The success message is the caller's, shown after the lock is released.
bool WriteSave(TZubFileDump& image, TWritePrompts& prompts);
