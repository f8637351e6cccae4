/*
 * Ties each control to the Qt widget that stands behind it. Position, size and the base class's
 * text live in the widget itself, while the enabled and visible flags, the hint and the parent are
 * kept in the control, because Qt's own answers would mix in the state of the parents. The
 * constructor leaves a pointer to the control on the widget, and ControlOf follows it back. Layout
 * properties arrive by name in ReadProperty and go through the same setters that program code
 * uses.
 */
#include "vcl/controls.h"

#include "vcl/layout.h"
#include "vcl/qtcontrols.h"

#include <QApplication>

#include <algorithm>

namespace {

// The dynamic property under which a widget carries its control's pointer; the constructor writes
// it and ControlOf reads it.
const char* const ControlProperty = "vclControl";

} // namespace

// Draws a one-pixel edge just inside r. The bottom and right lines come second, so the top-right
// and bottom-left corners, which both pairs share, take the bottom-right colour.
void DrawEdge(QPainter& p, QRect r, bool raised)
{
    const QColor& topLeft = raised ? Highlight : Shadow;
    const QColor& bottomRight = raised ? Shadow : Highlight;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

TControlPrivate::~TControlPrivate() = default;

QWidget* WidgetOf(const TControl* c) { return c->Private()->Widget.data(); }

// Climbs from w to the nearest widget that carries a control, so an inner widget of a composite
// control resolves to that control. Gives nullptr when w is null or no ancestor belongs to a
// control.
TControl* ControlOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(ControlProperty);
        // The pointer was stored as a TControl* turned into void*, so it must be cast back to
        // exactly that type.
        if (v.isValid())
            return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}

AnsiString TStrings::TIndex::operator[](int index) const
{
    // The range is checked here, before the virtual Get is called.
    if (index < 0 || index >= FOwner->Count)
        throw Exception("List index out of bounds (" + IntToStr(index) + ")");
    return FOwner->Get(index);
}

// --- TLayoutComponent, TControl ------------------------------------------------------------

bool TLayoutComponent::ReadProperty(const AnsiString&, const TLayoutValue&) { return false; }

TControl::TControl(TComponent* AOwner, std::unique_ptr<TControlPrivate> p)
    : TLayoutComponent(AOwner), Font(new TFont), FPrivate(std::move(p))
{
    FPrivate->Control = this;
    FPrivate->Widget->setProperty(ControlProperty, QVariant::fromValue<void*>(this));
    // Hooked up last, since FontChanged needs the widget in place.
    Font->OnChange = [this] { FontChanged(); };
}

// Child controls are detached, not deleted, as they belong to their owner; clearing their FParent
// keeps them from touching this control's list when they are destroyed later. This control leaves
// its own parent's list for the same reason. Deleting the widget also deletes the Qt widgets still
// inside it.
TControl::~TControl()
{
    for (TControl* child : FPrivate->Children)
        child->FParent = nullptr;
    if (FParent) {
        auto& siblings = FParent->FPrivate->Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    {
        const TNoEvents quiet;
        delete FPrivate->Widget.data();
    }
    delete Font;
}

// Carries font and colour over to the widget. It starts from the widget's present palette, so
// roles and groups not set here keep their colours.
void TControl::FontChanged()
{
    QWidget* w = WidgetOf(this);
    w->setFont(ToQFont(*Font));
    QPalette pal = w->palette();
    const QColor text = ToQColor(Font->Color, QApplication::palette().color(QPalette::WindowText));
    // The font's colour for the control's normal states; a disabled control keeps the
    // style's grey, as the original's disabled controls do.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            pal.setColor(group, role, text);
    w->setPalette(pal);
}

int TControl::GetLeft() const { return WidgetOf(this)->x(); }
int TControl::GetTop() const { return WidgetOf(this)->y(); }
int TControl::GetWidth() const { return WidgetOf(this)->width(); }
int TControl::GetHeight() const { return WidgetOf(this)->height(); }

void TControl::SetLeft(const int& v)
{
    QWidget* w = WidgetOf(this);
    w->move(v, w->y());
}

void TControl::SetTop(const int& v)
{
    QWidget* w = WidgetOf(this);
    w->move(w->x(), v);
}

void TControl::SetWidth(const int& v)
{
    QWidget* w = WidgetOf(this);
    // A negative size becomes 0: Width = -5 resizes to 0. Reading Width asks the widget, so it
    // gives the size Qt really applied.
    w->resize(std::max(0, v), w->height());
}

void TControl::SetHeight(const int& v)
{
    QWidget* w = WidgetOf(this);
    w->resize(w->width(), std::max(0, v));
}

// Goes through the properties, so a derived class's overridden setters run as well.
void TControl::SetBounds(int left, int top, int width, int height)
{
    Left = left;
    Top = top;
    Width = width;
    Height = height;
}

bool TControl::GetEnabled() const { return FEnabled; }

void TControl::SetEnabled(const bool& v)
{
    FEnabled = v;
    WidgetOf(this)->setEnabled(v);
}

bool TControl::GetVisible() const { return FVisible; }

void TControl::SetVisible(const bool& v)
{
    FVisible = v;
    // Without a parent the widget would open as a window of its own, so only the flag is kept and
    // SetParent applies it later.
    if (FParent)
        WidgetOf(this)->setVisible(v);
}

// The base class uses the window title merely as storage; a child widget doesn't display it.
AnsiString TControl::GetText() const { return AStr(WidgetOf(this)->windowTitle()); }
void TControl::SetText(const AnsiString& v) { WidgetOf(this)->setWindowTitle(QStr(v)); }

AnsiString TControl::GetHint() const { return FHint; }

void TControl::SetHint(const AnsiString& v)
{
    FHint = v;
    // With ShowHint off the tooltip is emptied but FHint keeps the text, so SetShowHint can bring
    // it back by setting the same hint again.
    WidgetOf(this)->setToolTip(FShowHint ? QStr(v) : QString());
}

bool TControl::GetShowHint() const { return FShowHint; }

void TControl::SetShowHint(const bool& v)
{
    FShowHint = v;
    SetHint(FHint);
}

TWinControl* TControl::GetParent() const { return FParent; }

// Moves the control between the parents' child lists and the widget between their widgets, keeping
// both trees alike. Setting the present parent again returns early, which preserves the control's
// place in the list.
void TControl::SetParent(TWinControl* const& v)
{
    if (v == FParent)
        return;
    if (FParent) {
        auto& siblings = FParent->FPrivate->Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    FParent = v;
    QWidget* w = WidgetOf(this);
    if (v) {
        v->FPrivate->Children.push_back(this);
        w->setParent(WidgetOf(v));
        // QWidget::setParent hides the widget, so the control's own visibility has to be applied
        // after it.
        w->setVisible(FVisible);
    } else {
        w->setParent(nullptr);
    }
}

// Returns true once the name is recognised and false for an unknown one, so that the caller can
// tell the two apart. Derived classes handle their own names first and pass the rest down to here,
// as the status bar does.
bool TControl::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    static const std::map<AnsiString, TFontStyle> styles = {{"fsBold", fsBold},
                                                            {"fsItalic", fsItalic},
                                                            {"fsUnderline", fsUnderline},
                                                            {"fsStrikeOut", fsStrikeOut}};
    static const std::map<AnsiString, TColor> colors = {
        {"clBlack", clBlack},     {"clMaroon", clMaroon}, {"clGray", clGray},
        {"clSilver", clSilver},   {"clWhite", clWhite},   {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace}, {"clWindow", clWindow}};
    static const std::map<AnsiString, int> charsets = {{"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                       {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}};
    if (name == "Left")
        Left = v.AsInt();
    else if (name == "Top")
        Top = v.AsInt();
    else if (name == "Width")
        Width = v.AsInt();
    else if (name == "Height")
        Height = v.AsInt();
    else if (name == "Enabled")
        Enabled = v.AsBool();
    else if (name == "Visible")
        Visible = v.AsBool();
    else if (name == "Caption" || name == "Text")
        Text = v.AsString();
    else if (name == "Hint")
        Hint = v.AsString();
    else if (name == "ShowHint")
        ShowHint = v.AsBool();
    else if (name == "TabOrder")
        TabOrder = v.AsInt();
    else if (name == "Font.Name")
        Font->Name = v.AsString();
    else if (name == "Font.Height")
        Font->Height = v.AsInt();
    else if (name == "Font.Color")
        Font->Color = v.AsEnum(colors);
    else if (name == "Font.Charset")
        Font->Charset = v.AsEnum(charsets);
    else if (name == "Font.Style") {
        // The styles are gathered first and assigned once, replacing the old set: fsBold and
        // fsItalic together give both, and an empty set clears them.
        TFontStyles set;
        for (const AnsiString& s : v.AsSet()) {
            const auto it = styles.find(s);
            // Fail must not return here, as the next step dereferences the iterator.
            if (it == styles.end())
                v.Fail("unknown font style " + s);
            set = set << it->second;
        }
        Font->Style = set;
    } else if (name == "ParentFont")
        v.AsBool(); // Controls start from their parent's font; their own Font.* lines follow.
    else
        return false;
    return true;
}

// --- TWinControl -------------------------------------------------------------------------

void TWinControl::SetFocus() { WidgetOf(this)->setFocus(Qt::OtherFocusReason); }

// True also when the focus is on an inner widget of this control, but not when it is on a child
// control, because ControlOf stops at the nearest one.
bool TWinControl::Focused() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && ControlOf(focus) == this;
}
