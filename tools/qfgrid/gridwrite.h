// How the grid writes its save: one function between the window and the savefile core, so
// the window's write and the editors' write take the same road. The window answers the
// road's questions and shows its messages through TWritePrompts.
#pragma once

#include "rtl/sysutils.h"

class TZubFileDump;

class TWritePrompts {
public:
    virtual ~TWritePrompts() = default;
    // A warning with はい and いいえ, いいえ the default; true for はい.
    virtual bool AskYesNo(const AnsiString& text) = 0;
    // A failure, with OK.
    virtual void ShowError(const AnsiString& text) = 0;
};

// Writes the image over its FileName after a backup of the file on disk beside it; true when
// the file was written. Every failure has been shown when it returns false.
bool WriteSave(TZubFileDump& image, TWritePrompts& prompts);
