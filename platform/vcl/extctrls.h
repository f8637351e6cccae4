// Extra controls: panel, bevel, radio group, picture and timer.
#pragma once

#include "vcl/controls.h"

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
