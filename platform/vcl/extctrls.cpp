/*
 * Pairs each of five controls with a private Qt object: the panel, bevel and picture paint
 * themselves, while the radio group and the timer drive ready-made Qt classes. ReadProperty brings
 * in the layout's values and, except in the timer, passes other names to the base class. Paint
 * handlers keep no copies but read their control's fields at each paint. The picture holds two
 * bitmaps, the loaded one and a canvas made on first use, which from then on is the one shown.
 */
#include "vcl/extctrls.h"

#include "vcl/layout.h"
#include "vcl/qtcontrols.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <map>

namespace {

class TPanelWidget : public QWidget {
public:
    explicit TPanelWidget(TPanel* panel) : FPanel(panel) { setAutoFillBackground(true); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
        // The outer edge comes first and the inner one a pixel further in; bvNone takes no room,
        // so an inner bevel alone lies on the outermost pixels.
        for (TPanelBevel bevel : {FPanel->BevelOuter, FPanel->BevelInner}) {
            if (bevel == bvNone)
                continue;
            DrawEdge(p, r, bevel == bvRaised);
            r.adjust(1, 1, -1, -1);
        }
        const QString caption = QStr(FPanel->Caption);
        if (!caption.isEmpty()) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(rect(), Qt::AlignCenter, caption);
        }
    }

private:
    TPanel* FPanel;
};

class TBevelWidget : public QWidget {
public:
    explicit TBevelWidget(TBevel* bevel) : FBevel(bevel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool raised = FBevel->Style == bsRaised;
        if (FBevel->Shape != bsLeftLine) {
            DrawEdge(p, rect(), raised);
            return;
        }
        p.setPen(raised ? Highlight : Shadow);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(raised ? Shadow : Highlight);
        p.drawLine(1, 0, 1, height() - 1);
    }

private:
    TBevel* FBevel;
};

class TImageWidget : public QWidget {
public:
    TImageWidget(const std::unique_ptr<TCanvas>& canvas,
                 const std::unique_ptr<TCanvasBitmap>& picture)
        : FCanvas(canvas), FPicture(picture)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (FCanvas)
            p.drawImage(0, 0, FCanvas->Bitmap()->Image);
        else if (FPicture)
            p.drawImage(0, 0, FPicture->Image);
    }

private:
    const std::unique_ptr<TCanvas>& FCanvas;
    const std::unique_ptr<TCanvasBitmap>& FPicture;
};

} // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TPanelWidget>(this))
{
    // The form's tab chain then leaves out the panel itself but still takes in the controls lying
    // on it.
    TabStop = false;
}

AnsiString TPanel::GetText() const { return FCaption; }

void TPanel::SetText(const AnsiString& v)
{
    FCaption = v;
    WidgetOf(this)->update();
}

bool TPanel::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    static const std::map<AnsiString, TPanelBevel> bevels = {
        {"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}};
    if (name == "BevelInner")
        BevelInner = v.AsEnum(bevels);
    else if (name == "BevelOuter")
        BevelOuter = v.AsEnum(bevels);
    else
        return TWinControl::ReadProperty(name, v);
    return true;
}

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner, MakePrivate<TBevelWidget>(this)) {}

bool TBevel::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Shape")
        Shape = v.AsEnum<TBevelShape>({{"bsBox", bsBox}, {"bsLeftLine", bsLeftLine}});
    else if (name == "Style")
        Style = v.AsEnum<TBevelStyle>({{"bsLowered", bsLowered}, {"bsRaised", bsRaised}});
    else
        return TControl::ReadProperty(name, v);
    return true;
}

namespace {

// The radio group's buttons, one column over the group's height, placed as the class
// library places them (below the caption's line, the spare pixels split above and below).
class TRadioGroupWidget : public QGroupBox {
public:
    TRadioGroupWidget() { FGroup.setExclusive(true); }

    // Rebuilds the buttons with ids equal to the item positions, so that the checked id serves as
    // ItemIndex. The selection is kept by position, not by text: with id 2 checked, a new list of
    // two items has no button 2 and ends with none selected.
    void SetItems(const std::vector<AnsiString>& items)
    {
        const int checked = FGroup.checkedId();
        for (QAbstractButton* b : FGroup.buttons()) {
            FGroup.removeButton(b);
            delete b;
        }
        for (size_t i = 0; i < items.size(); ++i)
            FGroup.addButton(new QRadioButton(QStr(items[i]), this), static_cast<int>(i));
        SetIndex(checked);
        // Placed before they are shown, so that Qt does not first size them to their texts.
        Arrange();
        for (QAbstractButton* b : FGroup.buttons())
            b->show();
    }

    int Index() const { return FGroup.checkedId(); }

    void SetIndex(int index)
    {
        QAbstractButton* b = FGroup.button(index);
        if (b) {
            b->setChecked(true);
            return;
        }
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while all are cleared. An index without a button, -1 included, comes here.
        FGroup.setExclusive(false);
        for (QAbstractButton* each : FGroup.buttons())
            each->setChecked(false);
        FGroup.setExclusive(true);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QGroupBox::resizeEvent(e);
        Arrange();
    }
    void changeEvent(QEvent* e) override
    {
        QGroupBox::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            Arrange();
    }

private:
    // Splits the height below the caption evenly, in whole pixels. With height 100, a text height
    // of 15 and 3 buttons, space is 80, each button gets 26, and half of the 2 spare pixels goes
    // on top: topMargin is 17 and the rows start at 17, 43 and 69.
    void Arrange()
    {
        const QList<QAbstractButton*> buttons = FGroup.buttons();
        if (buttons.isEmpty())
            return;
        const int count = static_cast<int>(buttons.size());
        const int textHeight = QFontMetrics(font()).height();
        const int space = height() - textHeight - 5;
        const int buttonHeight = space / count;
        const int topMargin = textHeight + 1 + (space % count) / 2;
        for (QAbstractButton* b : buttons) {
            const int row = FGroup.id(b);
            b->setGeometry(8, topMargin + row * buttonHeight, width() - 10, buttonHeight);
        }
    }

    QButtonGroup FGroup;
};

} // namespace

TRadioGroup::TRadioGroup(TComponent* AOwner)
    : TWinControl(AOwner, MakePrivate<TRadioGroupWidget>()), Items(new TListStrings([this] {
          WidgetAs<TRadioGroupWidget>(this)->SetItems(static_cast<TListStrings*>(Items)->Items());
      }))
{
}

TRadioGroup::~TRadioGroup() { delete Items; }

AnsiString TRadioGroup::GetText() const { return AStr(WidgetAs<QGroupBox>(this)->title()); }
void TRadioGroup::SetText(const AnsiString& v) { WidgetAs<QGroupBox>(this)->setTitle(QStr(v)); }
int TRadioGroup::GetItemIndex() const { return WidgetAs<TRadioGroupWidget>(this)->Index(); }
void TRadioGroup::SetItemIndex(const int& v) { WidgetAs<TRadioGroupWidget>(this)->SetIndex(v); }

bool TRadioGroup::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Items.Strings") {
        for (const AnsiString& s : v.AsList())
            Items->Add(s);
    } else if (name == "ItemIndex") {
        // The index is applied at once to the buttons present, so the items have to be read before
        // it.
        ItemIndex = v.AsInt();
    } else if (name == "Columns") {
        if (v.AsInt() != 1)
            v.Fail("only one column of radio buttons is supported");
    } else {
        return TWinControl::ReadProperty(name, v);
    }
    return true;
}

// The widget is given references to two members that are constructed only after the base class; it
// just binds them here and reads them when it paints.
TImage::TImage(TComponent* AOwner)
    : TControl(AOwner, MakePrivate<TImageWidget>(FCanvas, FPictureBits)),
      FPictureBits(std::make_unique<TCanvasBitmap>())
{
}

TImage::~TImage() = default;

// The canvas starts as a copy of the loaded picture, or white without one. It is made once, so a
// later resize of the control keeps the bitmap's size.
TCanvas* TImage::GetCanvas() const
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        QImage& image = FCanvas->Bitmap()->Image;
        if (FPictureBits->Image.isNull()) {
            // The bitmap has the screen's pixels, so that what is drawn on it at a desktop
            // scale of 2 is as sharp as the rest of the window, not drawn at 1 and enlarged.
            const qreal scale = WidgetOf(this)->devicePixelRatioF();
            // At least one pixel each way, since an image of size 0 is null and cannot be drawn
            // on. A control of 100 by 50 at scale 2 gets 200 by 100 pixels, still addressed as 100
            // by 50.
            const QSize size(std::max(1, static_cast<int>(Width)),
                             std::max(1, static_cast<int>(Height)));
            image = QImage((QSizeF(size) * scale).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
        } else {
            image = FPictureBits->Image.convertToFormat(QImage::Format_RGB32);
        }
        QWidget* w = WidgetOf(this);
        FCanvas->OnChange = [w] { w->update(); };
    }
    return FCanvas.get();
}

void TImage::LoadPicture(const AnsiString& resource)
{
    const QImage picture(QStringLiteral(":/") + QStr(resource));
    // Checked before anything is stored, so a failed load leaves the former picture in place.
    if (picture.isNull())
        throw Exception("no picture " + resource + " is built into the program");
    FPictureBits->Image = picture;
    // An existing canvas is what gets painted, so it takes the new picture too, replacing whatever
    // was drawn on it.
    if (FCanvas)
        FCanvas->Bitmap()->Image = FPictureBits->Image.convertToFormat(QImage::Format_RGB32);
    if (AutoSize)
        WidgetOf(this)->resize(FPictureBits->Image.size());
    WidgetOf(this)->update();
}

bool TImage::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "AutoSize") {
        AutoSize = v.AsBool();
        // The layout may give AutoSize and the picture in either order: whichever comes second
        // does the sizing.
        if (AutoSize && !FPictureBits->Image.isNull())
            WidgetOf(this)->resize(FPictureBits->Image.size());
    } else if (name == "Picture.Resource") {
        try {
            LoadPicture(v.AsString());
        } catch (const Exception& e) {
            v.Fail(e.Message());
        }
    } else {
        return TControl::ReadProperty(name, v);
    }
    return true;
}

struct TTimer::TTimerPrivate {
    QTimer Timer;
    bool Enabled = true;
    int Interval = 1000;
    void Update()
    {
        // Starting a running QTimer begins its interval anew, so setting either property, even to
        // its present value, restarts the wait. An interval of 0 stops the timer here, where
        // QTimer itself would fire on every pass of the event loop.
        if (Enabled && Interval > 0)
            Timer.start(Interval);
        else
            Timer.stop();
    }
};

TTimer::TTimer(TComponent* AOwner)
    : TLayoutComponent(AOwner), FTimer(std::make_unique<TTimerPrivate>())
{
    QObject::connect(&FTimer->Timer, &QTimer::timeout, [this] {
        // CallEvent shows an exception from the handler and drops ticks while a TNoEvents lives.
        // OnTimer is tested at each tick because it may be assigned or cleared after construction.
        CallEvent([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
    FTimer->Update();
}

TTimer::~TTimer() = default;

bool TTimer::GetEnabled() const { return FTimer->Enabled; }

void TTimer::SetEnabled(const bool& v)
{
    FTimer->Enabled = v;
    FTimer->Update();
}

int TTimer::GetInterval() const { return FTimer->Interval; }

void TTimer::SetInterval(const int& v)
{
    FTimer->Interval = v;
    FTimer->Update();
}

bool TTimer::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Enabled")
        Enabled = v.AsBool();
    else if (name == "Interval")
        Interval = v.AsInt();
    else if (name == "OnTimer")
        OnTimer = v.AsHandler();
    else
        return false;
    return true;
}
