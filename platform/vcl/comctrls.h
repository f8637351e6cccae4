// Common controls: the tab control (used as a frame) and the status bar.
#pragma once

#include "vcl/controls.h"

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
