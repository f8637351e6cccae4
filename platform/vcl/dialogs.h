// Message boxes and the open dialog. Every box the program shows and every run of the open
// dialog goes through the application's TDialogs: the real one shows Qt dialogs; a test puts
// its own in place (Application->Dialogs = &answers) to record each box and answer it, so a
// form test needs neither a person nor a real dialog.
#pragma once

#include "vcl/controls.h"

#include <functional>
#include <vector>

// Buttons and icons of Application->MessageBox, and its answers.
constexpr int MB_OK = 0x00;
constexpr int MB_OKCANCEL = 0x01;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_ICONSTOP = 0x10;
constexpr int MB_ICONERROR = MB_ICONSTOP;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int MB_DEFBUTTON2 = 0x100; // the second button is the default: いいえ of MB_YESNO
constexpr int MB_DEFBUTTON3 = 0x200; // the third: キャンセル of MB_YESNOCANCEL
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

enum TMessageKind {
    mkMessageBox,  // Application->MessageBox: the given caption, buttons and icon
    mkShowMessage, // the plain message box: OK, no icon, the application title as caption
    mkException,   // the exception display: message + ".", stop icon, OK, the title as caption
};

struct TMessageRequest {
    TMessageKind Kind;
    AnsiString Text;
    AnsiString Caption;
    int Flags; // MB_* buttons | icon | default button
};

class TOpenDialog;

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Shows the box and returns the button pressed (IDOK, IDYES, IDNO, IDCANCEL).
    virtual int MessageBox(const TMessageRequest& box) = 0;
    // Runs the open dialog: true with dialog.FileName set to the chosen path, or false when
    // cancelled (FileName unchanged).
    virtual bool OpenFile(TOpenDialog& dialog) = 0;
};

class TOpenDialog : public TLayoutComponent {
public:
    explicit TOpenDialog(TComponent* AOwner);
    // The path as the file system spells it (bytes, not re-encoded).
    AnsiString FileName;
    // "description|pattern" pairs separated by '|', as "セーブデータ（User*.qf）|user*.qf".
    // Patterns match case-insensitively, as on the system the saves come from.
    AnsiString Filter;
    // The folder the dialog opens in (bytes, as FileName); empty, or a folder that is gone: the
    // platform's default.
    AnsiString InitialDir;
    // The folders to add to the sidebar after the platform's own places (bytes, as FileName),
    // or none when empty. The caller's search runs on a worker thread while the dialog shows,
    // so it must touch no window; the folders come when it returns.
    std::function<std::vector<AnsiString>()> SidebarFolders;
    bool Execute();

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

// The plain message box.
void ShowMessage(const AnsiString& text);
