// The write of a save from a window: the editors and the grid both write through this one
// function, so their road, questions and texts are the same. The window answers the questions
// and shows the messages through TWritePrompts; everything else is here.
#pragma once

#include "savefile/records.h"
#include "savefile/saveroad.h"

#include <vector>

class TZubBackUpFile;

class TWritePrompts {
public:
    virtual ~TWritePrompts() = default;
    // A warning with はい and いいえ under 確認, いいえ the default; true for はい.
    virtual bool AskYesNo(const AnsiString& text) = 0;
    // A warning with はい, いいえ and キャンセル under 確認, キャンセル the default.
    enum TAnswer { Yes, No, Cancel };
    virtual TAnswer AskYesNoCancel(const AnsiString& text) = 0;
    // A plain message with OK.
    virtual void ShowMessage(const AnsiString& text) = 0;
    // A warning with OK under 確認.
    virtual void ShowWarning(const AnsiString& text) = 0;
    // An error with OK and the stop icon under 確認.
    virtual void ShowStop(const AnsiString& text) = 0;
    // Keeps the window alive for about ms while the write waits for another writer.
    virtual void Wait(int ms) = 0;
};

// What a window's write did to its image.
enum class TWindowWrite {
    Written,    // the file holds the image; the load copy and Stamp are the new file
    Rebased,    // not written, but the image is now the file on disk with the player's
                // changes applied (a merge was agreed and a later step said no or failed)
    NotWritten, // not written; the image is as it was
};

// Writes records' image over its FileName on the save road (README.md, "The road"), every
// question put and every failure shown through prompts, the merge question before the conflict
// question. The success message is the caller's, shown after the lock is released. Another
// writer is waited for lockTimeoutMs.
TWindowWrite WriteFromWindow(TSaveRecords& records, TZubBackUpFile& backup, TWritePrompts& prompts,
                             int lockTimeoutMs = DefaultSaveLockTimeoutMs);

// One line for each conflict of plan, 「将軍 5 青木太郎 の忠誠: ファイル 80、こちら 100」, at most
// 20, then 「ほか N 件」 for the rest.
std::vector<AnsiString> SaveConflictLines(const TSaveRecords& records,
                                          const std::vector<TFieldChange>& plan);
// The conflict question: 「次の値はほかのプログラムも変更しました。」, the lines, and what はい
// and いいえ do.
AnsiString SaveConflictText(const TSaveRecords& records, const std::vector<TFieldChange>& plan);
