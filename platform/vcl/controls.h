// The controls of the windows. Each control is a TComponent owned by its form (so it goes
// with the form) and shown inside its Parent; a Qt widget stands behind it, out of sight of
// this header. Handlers are plain functions of the sender (TNotifyEvent); the layer calls
// every one of them through one funnel that shows an escaping Exception with the
// application's exception display, so a handler's error never reaches the event loop.
//
// What the controls do beyond their Qt widgets, because the windows rely on it:
// - TEdit keeps ONE level of undo: Undo() swaps the text with the undo slot, so a second
//   Undo() redoes; a text set by the program leaves nothing to undo, and setting the text the
//   box already shows changes nothing at all. Ctrl+Z and the context menu use the same slot.
//   OnExit comes when the focus moves from the box to another control of the same window,
//   never when the window itself loses the focus (a message box, another program).
// - TComboBox raises OnChange only for the user's pick and the user's typing; clearing,
//   adding and setting ItemIndex from the program raise nothing. After the user has typed,
//   ItemIndex is -1 (the typed text selects no entry) until an entry is picked or set.
#pragma once

#include "vcl/graphics.h"
#include "vcl/property.h"
#include "rtl/classes.h"

#include <functional>
#include <memory>
#include <vector>

class TForm;
class TWinControl;
struct TLayoutValue;
struct TControlPrivate;

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component that a window's layout file can create and set up.
class TLayoutComponent : public TComponent {
public:
    using TComponent::TComponent;

protected:
    friend class TLayoutReader;
    // Applies one property read from the layout; false when this class has no such property.
    virtual bool ReadProperty(const AnsiString& name, const TLayoutValue& value);
};

// A list of strings held by a control: the entries of a list, the items of a radio group,
// the lines of a memo.
class TStrings {
protected:
    virtual int GetCount() const = 0;
    virtual AnsiString Get(int index) const = 0;

public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    virtual ~TStrings() = default;

    TReadOnlyProperty<TStrings, int, &TStrings::GetCount> Count{this};
    // Appends an entry and returns its index.
    virtual int Add(const AnsiString& s) = 0;
    virtual void Clear() = 0;

    // `Memo1->Lines->Strings[i]`; an index outside the list raises Exception.
    class TIndex {
    public:
        explicit TIndex(const TStrings* owner) : FOwner(owner) {}
        AnsiString operator[](int index) const;

    private:
        const TStrings* FOwner;
    };
    const TIndex Strings{this};
};

class TControl : public TLayoutComponent {
protected:
    virtual int GetLeft() const;
    virtual void SetLeft(const int& v);
    virtual int GetTop() const;
    virtual void SetTop(const int& v);
    virtual int GetWidth() const;
    virtual void SetWidth(const int& v);
    virtual int GetHeight() const;
    virtual void SetHeight(const int& v);
    bool GetEnabled() const;
    virtual void SetEnabled(const bool& v);
    virtual bool GetVisible() const;
    virtual void SetVisible(const bool& v);
    virtual AnsiString GetText() const;
    virtual void SetText(const AnsiString& v);
    AnsiString GetHint() const;
    void SetHint(const AnsiString& v);
    bool GetShowHint() const;
    void SetShowHint(const bool& v);
    TWinControl* GetParent() const;
    void SetParent(TWinControl* const& v);

public:
    ~TControl() override;

    TProperty<TControl, int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
    TProperty<TControl, int, &TControl::GetTop, &TControl::SetTop> Top{this};
    TProperty<TControl, int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
    TProperty<TControl, int, &TControl::GetHeight, &TControl::SetHeight> Height{this};
    // The control's own state; a control inside a hidden or disabled parent keeps its own.
    TProperty<TControl, bool, &TControl::GetEnabled, &TControl::SetEnabled> Enabled{this};
    TProperty<TControl, bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};
    // Caption and Text are one string, as in the class library (buttons and labels show it as
    // their caption, edit boxes and lists as their text, forms in their title bar).
    TProperty<TControl, AnsiString, &TControl::GetText, &TControl::SetText> Caption{this};
    TProperty<TControl, AnsiString, &TControl::GetText, &TControl::SetText> Text{this};
    TProperty<TControl, AnsiString, &TControl::GetHint, &TControl::SetHint> Hint{this};
    TProperty<TControl, bool, &TControl::GetShowHint, &TControl::SetShowHint> ShowHint{this};
    TProperty<TControl, TWinControl*, &TControl::GetParent, &TControl::SetParent> Parent{this};
    TFont* const Font;
    // Position in the tab order among the controls of the same parent.
    int TabOrder = 0;

    void SetBounds(int left, int top, int width, int height);
    void Show() { Visible = true; }
    void Hide() { Visible = false; }
    // The form this control lies on (the form itself for a form), or nullptr.
    TForm* ParentForm() const;

    TControlPrivate* Private() const { return FPrivate.get(); }

protected:
    // The layer's own classes pass the widget that stands behind them.
    TControl(TComponent* AOwner, std::unique_ptr<TControlPrivate> p);
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
    void FontChanged();

private:
    std::unique_ptr<TControlPrivate> FPrivate;
    TWinControl* FParent = nullptr;
    bool FEnabled = true;
    bool FVisible = true;
    bool FShowHint = false;
    AnsiString FHint;
};

// A control that can hold the focus and other controls.
class TWinControl : public TControl {
public:
    void SetFocus();
    bool Focused() const;
    // False for the containers: the tab order passes through them to their controls.
    bool TabStop = true;

protected:
    using TControl::TControl;
};

class TButton : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;

public:
    explicit TButton(TComponent* AOwner);
    TNotifyEvent OnClick;
    // Calls OnClick, as a press of the button does.
    void Click();

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

class TLabel : public TControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;

public:
    explicit TLabel(TComponent* AOwner);
    // Sizes the label to its text, as the class library's labels do by default.
    bool AutoSize = true;
    // The control the label stands for (`FocusControl = Edit2` in the layout), or nullptr.
    TWinControl* FocusControl = nullptr;

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
    void AdjustSize();
};

class TEdit : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;

public:
    explicit TEdit(TComponent* AOwner);
    TNotifyEvent OnExit;
    // The edit control's undo request (EM_UNDO).
    void Undo();
    bool CanUndo() const;
    void SelectAll();

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

class TComboBox : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;
    int GetItemIndex() const;
    void SetItemIndex(const int& v);

public:
    explicit TComboBox(TComponent* AOwner);
    ~TComboBox() override;
    TStrings* const Items;
    // -1 when no entry is selected.
    TProperty<TComboBox, int, &TComboBox::GetItemIndex, &TComboBox::SetItemIndex> ItemIndex{this};
    TNotifyEvent OnChange;
    // Empties the list and its text field.
    void Clear();

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

class TCheckBox : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;
    bool GetChecked() const;
    void SetChecked(const bool& v);

public:
    explicit TCheckBox(TComponent* AOwner);
    TProperty<TCheckBox, bool, &TCheckBox::GetChecked, &TCheckBox::SetChecked> Checked{this};

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

class TGroupBox : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;

public:
    explicit TGroupBox(TComponent* AOwner);
};

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* AOwner);
    ~TMemo() override;
    TStrings* const Lines;

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;

public:
    explicit TPanel(TComponent* AOwner);
    TPanelBevel BevelInner = bvNone;
    TPanelBevel BevelOuter = bvRaised;

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;

private:
    AnsiString FCaption;
};

enum TBevelShape { bsBox, bsLeftLine };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
public:
    explicit TBevel(TComponent* AOwner);
    TBevelShape Shape = bsBox;
    TBevelStyle Style = bsLowered;

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

class TRadioGroup : public TWinControl {
protected:
    AnsiString GetText() const override;
    void SetText(const AnsiString& v) override;
    int GetItemIndex() const;
    void SetItemIndex(const int& v);

public:
    explicit TRadioGroup(TComponent* AOwner);
    ~TRadioGroup() override;
    // Each item is a radio button, arranged in one column over the group's height.
    TStrings* const Items;
    // -1 when no item is selected.
    TProperty<TRadioGroup, int, &TRadioGroup::GetItemIndex, &TRadioGroup::SetItemIndex> ItemIndex{
        this};

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;
};

// A frame in the shape of a tab control's page, without tabs.
class TTabControl : public TWinControl {
public:
    explicit TTabControl(TComponent* AOwner);
};

class TStatusBar;

class TStatusPanel {
protected:
    AnsiString GetText() const { return FText; }
    void SetText(const AnsiString& v);
    int GetWidth() const { return FWidth; }
    void SetWidth(const int& v);

public:
    explicit TStatusPanel(TStatusBar* bar) : FBar(bar) {}
    TStatusPanel(const TStatusPanel&) = delete;
    TStatusPanel& operator=(const TStatusPanel&) = delete;
    TProperty<TStatusPanel, AnsiString, &TStatusPanel::GetText, &TStatusPanel::SetText> Text{this};
    TProperty<TStatusPanel, int, &TStatusPanel::GetWidth, &TStatusPanel::SetWidth> Width{this};

private:
    TStatusBar* FBar;
    AnsiString FText;
    int FWidth = 50;
};

// A status bar along the bottom edge of its parent, the whole width, whatever its Left, Top
// and Width say; `StatusBar1->Panels[0]->Text`. The last panel takes the rest of the width.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    class TPanels {
    public:
        explicit TPanels(TStatusBar* bar) : FBar(bar) {}
        TStatusPanel* operator[](int index) const;
        int Count() const;
        TStatusPanel* Add();

    private:
        TStatusBar* FBar;
    };
    TPanels Panels{this};

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;

private:
    friend class TStatusPanel;
    void PanelsChanged();
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

// A picture control. Its canvas is a bitmap of the control's size, made on first use; the
// control paints that bitmap, or the loaded picture while it has no canvas.
class TImage : public TControl {
protected:
    TCanvas* GetCanvas() const;

public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    TReadOnlyProperty<TImage, TCanvas*, &TImage::GetCanvas> Canvas{this};
    // Sizes the control to its picture.
    bool AutoSize = false;
    // Loads a picture built into the program, by its resource path ("images/about_back.bmp").
    void LoadPicture(const AnsiString& resource);

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;

private:
    mutable std::unique_ptr<TCanvas> FCanvas;
    std::unique_ptr<TCanvasBitmap> FPictureBits;
};

class TTimer : public TLayoutComponent {
protected:
    bool GetEnabled() const;
    void SetEnabled(const bool& v);
    int GetInterval() const;
    void SetInterval(const int& v);

public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    TProperty<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
    // Milliseconds between two OnTimer calls.
    TProperty<TTimer, int, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
    TNotifyEvent OnTimer;

protected:
    bool ReadProperty(const AnsiString& name, const TLayoutValue& value) override;

private:
    struct TTimerPrivate;
    std::unique_ptr<TTimerPrivate> FTimer;
};
