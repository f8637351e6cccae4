// Forms and the application object.
//
// A form class derives from TForm and names its layout file: `TForm2(TComponent* Owner) :
// TForm(Owner, "Unit2")`. The TForm constructor reads resources/Unit2.dfm (built into the
// program) and creates every control of it as a component owned by the form, under its
// name. The derived constructor then binds its fields to those controls (Bind) and registers
// its handlers by the names the layout uses (Handler). A form is created in two phases with
// NewForm<TForm2>(owner) (or Application->CreateForm for the main window): after the whole
// constructor has run, the layer checks that every handler the layout names is registered
// and then calls OnCreate (FormCreate), before the window is shown and before the caller
// stores the pointer.
//
// Geometry follows the class library: Left/Top place the window's outer frame on the
// screen and Width/Height are its outer size, frame included. The frame's margins are known
// only once the window is shown, so the layer keeps the outer rectangle and fits the inner
// size to it when the window manager reports its frame. poScreenCenter centres the window at
// its first show and then becomes poDesigned.
#pragma once

#include "rtl/appdoor.h"
#include "vcl/controls.h"
#include "vcl/dialogs.h"

#include <map>
#include <new>

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsDialog };

constexpr int mrNone = 0;
constexpr int mrCancel = 2;

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TWinControl {
protected:
    int GetLeft() const override;
    void SetLeft(const int& v) override;
    int GetTop() const override;
    void SetTop(const int& v) override;
    int GetWidth() const override;
    void SetWidth(const int& v) override;
    int GetHeight() const override;
    void SetHeight(const int& v) override;
    int GetClientWidth() const;
    void SetClientWidth(const int& v);
    int GetClientHeight() const;
    void SetClientHeight(const int& v);
    bool GetVisible() const override;
    void SetVisible(const bool& v) override;
    int GetModalResult() const { return FModalResult; }
    void SetModalResult(const int& v);

public:
    ~TForm() override;

    TProperty<TForm, int, &TForm::GetClientWidth, &TForm::SetClientWidth> ClientWidth{this};
    TProperty<TForm, int, &TForm::GetClientHeight, &TForm::SetClientHeight> ClientHeight{this};
    TProperty<TForm, int, &TForm::GetModalResult, &TForm::SetModalResult> ModalResult{this};
    TPosition Position = poDesigned;
    TFormBorderStyle BorderStyle = bsSizeable;
    TNotifyEvent OnCreate;
    // Asked first whenever the window is about to close; CanClose false keeps it open as it
    // is, and nothing of the close (OnClose included) runs.
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;

    void Show();
    void Hide();
    // Shows the window modally (every other window of the program disabled) in a nested
    // loop, and returns its ModalResult once it has closed.
    int ShowModal();
    // Asks the window to close: a modal window ends its modal run, the main window ends the
    // application; OnClose runs on the way with the close action caHide.
    void Close();

    // The name of the layout the form was built from ("Unit2").
    const AnsiString& LayoutName() const { return FLayoutName; }
    // The handler that the layout names for a control's event, looked up by name when it is
    // called; NewForm checks that every such name is registered.
    TNotifyEvent NotifyHandler(const AnsiString& name);

protected:
    TForm(TComponent* AOwner, const AnsiString& layout);

    // Sets `field` to the layout's control of that name; Exception when there is none or it
    // is of another class.
    template <class T>
    void Bind(T*& field, const AnsiString& name)
    {
        field = dynamic_cast<T*>(FindComponent(name));
        if (!field)
            MissingControl(name);
    }
    // Registers a handler under the name the layout uses ("Button1Click", "FormClose").
    template <class F>
    void Handler(const AnsiString& name, void (F::*method)(TObject*))
    {
        F* self = static_cast<F*>(this);
        FNotifyHandlers[name] = [self, method](TObject* sender) { (self->*method)(sender); };
    }
    template <class F>
    void Handler(const AnsiString& name, void (F::*method)(TObject*, TCloseAction&))
    {
        F* self = static_cast<F*>(this);
        FCloseHandlers[name] = [self, method](TObject* s, TCloseAction& a) {
            (self->*method)(s, a);
        };
    }

    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;

private:
    friend class TApplication;
    template <class T, class... A>
    friend T* NewForm(A&&... args);
    [[noreturn]] void MissingControl(const AnsiString& name) const;
    TCloseEvent CloseHandler(const AnsiString& name);
    void AfterConstruction();
    // The close steps shared by Close and the modal loop; false when OnCloseQuery or OnClose
    // (caNone) refused.
    bool DoClose();
    void ApplyTabOrder();
    void ApplyGeometry();
    void FirstShow();
    void Framed();

    AnsiString FLayoutName;
    std::map<AnsiString, TNotifyEvent> FNotifyHandlers;
    std::map<AnsiString, TCloseEvent> FCloseHandlers;
    std::vector<AnsiString> FNotifyNames, FCloseNames;
    int FModalResult = mrNone;
    bool FModal = false;
};

// Creates a form in the two phases described above.
template <class T, class... A>
T* NewForm(A&&... args)
{
    T* form = new T(std::forward<A>(args)...);
    try {
        form->AfterConstruction();
    } catch (...) {
        delete form;
        throw;
    }
    return form;
}

class TApplication : public TComponent {
    AnsiString GetTitle() const;
    void SetTitle(const AnsiString& v);
    AnsiString GetHelpFile() const { return FHelpFile; }
    void SetHelpFile(const AnsiString& v) { FHelpFile = v; }
    AnsiString GetExeName() const;
    AnsiString GetIcon() const { return FIcon; }
    void SetIcon(const AnsiString& v);

public:
    TApplication();
    ~TApplication() override;

    // The taskbar text and the caption of the plain message box and the exception display;
    // by default the program file's name without folder and extension, each character after
    // the first in lower case.
    TProperty<TApplication, AnsiString, &TApplication::GetTitle, &TApplication::SetTitle> Title{
        this};
    TProperty<TApplication, AnsiString, &TApplication::GetHelpFile, &TApplication::SetHelpFile>
        HelpFile{this};
    // The windows' icon: a picture built into the program, by its resource path.
    TProperty<TApplication, AnsiString, &TApplication::GetIcon, &TApplication::SetIcon> Icon{this};
    // The running program's full path.
    TReadOnlyProperty<TApplication, AnsiString, &TApplication::GetExeName> ExeName{this};
    // The first form made by CreateForm; closing it ends the application.
    TForm* MainForm = nullptr;
    // Where boxes and the open dialog go: nullptr for the real dialogs; a test puts its own.
    TDialogs* Dialogs = nullptr;

    void Initialize();
    // Creates a form owned by the application, assigning `ref` before its constructor runs,
    // as the class library does; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& ref)
    {
        void* memory = ::operator new(sizeof(T));
        ref = static_cast<T*>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            ::operator delete(memory);
            ref = nullptr;
            throw;
        }
        if (!MainForm)
            MainForm = ref;
        try {
            ref->AfterConstruction();
        } catch (...) {
            delete ref;
            ref = nullptr;
            throw;
        }
    }
    // Shows the main form and runs the message loop until Terminate; then frees the forms.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    // The application's message box; application-modal, over the active window.
    int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);
    // The exception display.
    void ShowException(const std::exception& e);
    // Keeps the windows painted and the timers running for ms milliseconds while a handler
    // waits (for a lock); the user's clicks and keys wait until the handler has ended.
    void Idle(int ms);
    // Opens the help file at a topic in the help viewer, a separate program
    // (helplink/viewerlink.h): the viewer already showing HelpFile comes to the front at that
    // topic, else a new one starts; returns at once. False when there is no help file or no
    // viewer.
    bool HelpContext(int context);
    // Calls BringToFront at each knock on `door` (rtl/appdoor.h), which the application owns
    // from then on; NoAppDoor is none.
    void AnswerKnocks(TAppDoor door);
    // Brings the program's topmost window (the box or modal window on top, else the main
    // form) to the front and asks for the focus; a window manager may refuse the focus (see
    // AnswerKnocks' caller).
    void BringToFront();

private:
    friend class TForm;
    friend void RestartApplication();
    AnsiString FTitle;
    AnsiString FHelpFile;
    AnsiString FIcon;
    bool FTerminated = false;
};

extern TApplication* Application;
