// The base of every control. Each control is a TComponent owned by its form (so it goes with
// the form) and shown inside its Parent; a Qt widget stands behind it, out of sight of this
// header. Handlers are plain functions of the sender (TNotifyEvent); the layer calls every one
// of them through one funnel that shows an escaping Exception with the application's exception
// display, so a handler's error never reaches the event loop.
//
// The controls themselves live in units of their own, as in the class library: standard
// controls in vcl/stdctrls.h, extra controls in vcl/extctrls.h, common controls in
// vcl/comctrls.h. None of them knows the forms; the forms know them.
#pragma once

#include "rtl/classes.h"
#include "vcl/graphics.h"
#include "vcl/property.h"

#include <functional>
#include <memory>
#include <vector>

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
