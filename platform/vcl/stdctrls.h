// Standard controls: push button, label, edit box, drop-down list, check box, group box, memo.
//
// What they do beyond their Qt widgets, because the windows rely on it:
// - TEdit keeps ONE level of undo: Undo() swaps the text with the undo slot, so a second
//   Undo() redoes; a text set by the program leaves nothing to undo, and setting the text the
//   box already shows changes nothing at all. Ctrl+Z and the context menu use the same slot.
//   OnExit comes when the focus moves from the box to another control of the same window,
//   never when the window itself loses the focus (a message box, another program).
// - TComboBox raises OnChange only for the user's pick; clearing, adding and setting ItemIndex
//   from the program raise nothing. Typing completes inline to the first entry that begins
//   with the typed text and picks it (OnChange when it is another entry than the one
//   selected); text that begins no entry picks nothing, and Return or leaving the field puts
//   the selected entry's text back, a completion accepted. Typing never takes the selection away.
// - TButton is pressed by Return and Enter on the key press (never on its auto-repeat), and by
//   Space, as on the original system.
// - TEdit takes keys as typed, without the input method: the boxes hold numbers.
#pragma once

#include "vcl/controls.h"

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
