// Test helpers for form tests (library vcl_testing; never linked into the program).
//
// TScriptedDialogs takes the place of the real boxes and open dialog while it lives: it
// records every box and answers it from a script, and gives the open dialog the paths a test
// queues. The User* functions act as a person would, through real Qt input events under
// QT_QPA_PLATFORM=offscreen: a click moves the focus first (so exit checks run), typing goes
// to the focused control, a pick opens the list and clicks an entry.
#pragma once

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class TScriptedDialogs : public TDialogs {
public:
    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    // Every box shown, in order.
    std::vector<TMessageRequest> Boxes;
    // The buttons pressed in the next boxes (IDYES, IDNO, ...). With none queued a box is
    // answered OK if it has OK alone, otherwise by its negative button (IDNO or IDCANCEL).
    std::deque<int> Answers;
    // The open dialog's next outcomes: a path, or std::nullopt for Cancel (also when empty).
    std::deque<std::optional<AnsiString>> Files;
    // The dialogs as they were run, with the FileName they held when they opened, the
    // folder they opened in, and what their sidebar's search found (run here, at once).
    struct TOpenRun {
        AnsiString Filter;
        AnsiString FileNameBefore;
        AnsiString InitialDir;
        std::vector<AnsiString> SidebarFolders;
    };
    std::vector<TOpenRun> OpenRuns;
    // Called while a box is up (before it is answered), to look at the windows at that moment.
    std::function<void(const TMessageRequest&)> OnBox;

    int MessageBox(const TMessageRequest& box) override;
    bool OpenFile(TOpenDialog& dialog) override;

    // The texts of the boxes shown, in order.
    std::vector<AnsiString> Texts() const;

private:
    TDialogs* FPrevious;
};

enum TTestKey {
    tkTab,
    tkBacktab,
    tkReturn,
    tkEnter,
    tkSpace,
    tkEscape,
    tkUp,
    tkDown,
    tkBackspace,
    tkUndo,
    tkSelectAll
};

void ProcessEvents();
// Shows the form (not modally) and waits until its window is active.
void ShowForTest(TForm* form);
// A left click at the control's centre; the focus moves to it first when it takes focus.
void UserClick(TControl* control);
// A key on the control that has the focus.
void UserKey(TTestKey key);
// A key held down on the control that has the focus: each call one press as the keyboard
// sends it (the later ones its auto-repeat, unmarked, as with detectable auto-repeat), until
// UserKeyUp releases it.
void UserKeyDown(TTestKey key);
void UserKeyUp(TTestKey key);
// Types text (UTF-8) into the control that has the focus, one key a character.
void UserType(const AnsiString& text);
// An input method's composition in the focused control: `preedit` shown, nothing committed.
void UserCompose(const AnsiString& preedit);
// The input method commits `text` into the focused control, ending its composition.
void UserCommit(const AnsiString& text);
// Whether an input method would serve the control, as the platform's input context asks.
bool TakesInputMethod(TControl* control);
// Whether the control has the focus and is drawn with it marked (its window marks the focus,
// as after a Tab).
bool FocusShown(TControl* control);
// The selected text of an edit box or of a list's text field.
AnsiString SelectedText(TControl* control);
// The tooltip that resting the pointer on the control's centre shows now; empty for none.
AnsiString ShownTip(TControl* control);
// Whether the edit box is drawn as a box of its size showing its text from the first
// character (a new line edit beside it, drawn with the cursor at the start, is the measure);
// in a box with the focus, whether its cursor stands where the measure's first position does.
bool ShowsFromFirstCharacter(TEdit* box);
// Opens the list and clicks entry `index`.
void UserPick(TComboBox* list, int index);
// The title bar's close box.
void UserCloseBox(TForm* form);
// The control that has the focus, or nullptr.
TControl* FocusedControl();
// Runs `act` once the next modal form is up (checked every 10 ms), then lets the test go
// on; the form stays open until `act` closes it.
void WhenModalForm(std::function<void(TForm*)> act);
// Forgets the end of a previous test's application (Terminate), so one test program can
// close main windows in several tests.
void ResetApplication();
