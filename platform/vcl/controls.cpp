#include "vcl/controls.h"

#include "vcl/layout.h"
#include "vcl/qtprivate.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

namespace {

const char* const ControlProperty = "vclControl";

// Windows' 3D edge colours, which the panels and bevels of the layouts are drawn in.
const QColor Highlight(255, 255, 255);
const QColor Shadow(128, 128, 128);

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

// --- the widgets behind the controls ----------------------------------------------------

// The edit box's one-slot undo. A run of the user's edits (from the first change after the
// focus came in, an undo or a program-set text, until the focus leaves) is one step: the
// slot holds the text from before the run. Undo swaps the text with the slot.
class TEditWidget : public QLineEdit {
public:
    TEditWidget()
    {
        connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { UserChanged(t); });
    }

    void ProgramSetText(const QString& t)
    {
        if (t == text())
            return;
        Replace(t);
        FCanUndo = false;
    }

    void Undo()
    {
        if (!FCanUndo)
            return;
        const QString current = text();
        Replace(FUndoText);
        FUndoText = current;
    }

    bool CanUndo() const { return FCanUndo; }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Undo)) {
            Undo();
            return;
        }
        // The edit control has no redo of its own: a second undo is the redo.
        if (e->matches(QKeySequence::Redo))
            return;
        QLineEdit::keyPressEvent(e);
    }

    void focusOutEvent(QFocusEvent* e) override
    {
        FRunOpen = false;
        QLineEdit::focusOutEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu* menu = createStandardContextMenu();
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String("edit-undo")) {
                disconnect(a, nullptr, nullptr, nullptr);
                a->setEnabled(FCanUndo && !isReadOnly());
                connect(a, &QAction::triggered, this, [this] { Undo(); });
            } else if (a->objectName() == QLatin1String("edit-redo")) {
                menu->removeAction(a);
            }
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
    }

private:
    void Replace(const QString& t)
    {
        FProgramChange = true;
        setText(t);
        FProgramChange = false;
        FLastText = t;
        FRunOpen = false;
    }

    void UserChanged(const QString& t)
    {
        if (FProgramChange)
            return;
        if (!FRunOpen) {
            FUndoText = FLastText;
            FCanUndo = true;
            FRunOpen = true;
        }
        FLastText = t;
    }

    QString FUndoText;
    QString FLastText;
    bool FCanUndo = false;
    bool FRunOpen = false;
    bool FProgramChange = false;
};

class TComboWidget : public QComboBox {
public:
    explicit TComboWidget(TComboBox* control) : FControl(control)
    {
        setEditable(true);
        // Return must not append the typed text to the list, and nothing may complete or
        // select an entry on its own while the user types.
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        // Qt picks the entry whose text was typed when the user presses Return or leaves the
        // field, raising `activated`; the user picked nothing there.
        disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
            FTyped = true;
            Changed();
        });
    }

    bool FTyped = false;

    // The user's pick, by the list, the arrow keys or the wheel.
    void Picked()
    {
        FTyped = false;
        Changed();
    }

private:
    void Changed()
    {
        TComboBox* c = FControl;
        CallEvent([c] {
            if (c->OnChange)
                c->OnChange(c);
        });
    }
    TComboBox* FControl;
};

class TPanelWidget : public QWidget {
public:
    explicit TPanelWidget(TPanel* panel) : FPanel(panel) { setAutoFillBackground(true); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QRect r = rect();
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
    explicit TBevelWidget(TBevel* bevel) : FBevel(bevel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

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

// A group box as the class library draws it: an etched frame whose top line runs through the
// middle of the caption, so a control placed just below the caption's height stands inside
// the frame (Qt's styles put the whole frame below the caption).
class TGroupBoxWidget : public QGroupBox {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QFontMetrics fm(font());
        const QRect frame = rect().adjusted(0, fm.height() / 2, -1, -1);
        p.setPen(Shadow);
        p.drawRect(frame.adjusted(0, 0, -1, -1));
        p.setPen(Highlight);
        p.drawRect(frame.adjusted(1, 1, 0, 0));
        const QString caption = title();
        if (caption.isEmpty())
            return;
        const QRect text(8, 0, fm.horizontalAdvance(caption) + 4, fm.height());
        p.fillRect(text, palette().window());
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter, caption);
    }
};

class TTabFrameWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, this);
    }
};

class TStatusBarWidget : public QWidget {
public:
    explicit TStatusBarWidget(const std::vector<std::unique_ptr<TStatusPanel>>& panels)
        : FPanels(panels)
    {
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        int x = 0;
        for (size_t i = 0; i < FPanels.size(); ++i) {
            const bool last = i + 1 == FPanels.size();
            const int w = last ? std::max(0, width() - x) : static_cast<int>(FPanels[i]->Width);
            const QRect r(x, 2, w - 2, height() - 2);
            DrawEdge(p, r, false);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QStr(FPanels[i]->Text));
            x += w;
        }
    }

private:
    const std::vector<std::unique_ptr<TStatusPanel>>& FPanels;
};

// Keeps a status bar along the bottom edge of its parent, whatever parent it is given.
class TBottomAligner : public QObject {
public:
    explicit TBottomAligner(QWidget* bar) : QObject(bar), FBar(bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == FBar && e->type() == QEvent::ParentChange) {
            if (FParent)
                FParent->removeEventFilter(this);
            FParent = FBar->parentWidget();
            if (FParent)
                FParent->installEventFilter(this);
            Align();
        } else if (e->type() == QEvent::Resize) {
            Align();
        }
        return false;
    }

private:
    void Align()
    {
        if (FParent)
            FBar->setGeometry(0, FParent->height() - FBar->height(), FParent->width(), FBar->height());
    }

    QWidget* FBar;
    QPointer<QWidget> FParent;
};

class TImageWidget : public QWidget {
public:
    TImageWidget(const std::unique_ptr<TCanvas>& canvas, const std::unique_ptr<TCanvasBitmap>& picture)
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

// --- string lists ----------------------------------------------------------------------

class TComboStrings : public TStrings {
public:
    explicit TComboStrings(TComboWidget* w) : FWidget(w) {}
    int Add(const AnsiString& s) override
    {
        const bool wasEmpty = FWidget->count() == 0;
        const QString text = FWidget->lineEdit()->text();
        FWidget->addItem(QStr(s));
        // Qt selects the first entry put into an empty list; the class library's list does not.
        if (wasEmpty) {
            FWidget->setCurrentIndex(-1);
            FWidget->lineEdit()->setText(text);
        }
        return FWidget->count() - 1;
    }
    void Clear() override
    {
        FWidget->clear();
        FWidget->lineEdit()->clear();
        FWidget->FTyped = false;
    }

protected:
    int GetCount() const override { return FWidget->count(); }
    AnsiString Get(int i) const override { return AStr(FWidget->itemText(i)); }

private:
    TComboWidget* FWidget;
};

// A plain list whose owner is told of every change.
class TListStrings : public TStrings {
public:
    explicit TListStrings(std::function<void()> changed) : FChanged(std::move(changed)) {}
    int Add(const AnsiString& s) override
    {
        FItems.push_back(s);
        FChanged();
        return static_cast<int>(FItems.size()) - 1;
    }
    void Clear() override
    {
        FItems.clear();
        FChanged();
    }
    const std::vector<AnsiString>& Items() const { return FItems; }

protected:
    int GetCount() const override { return static_cast<int>(FItems.size()); }
    AnsiString Get(int i) const override { return FItems[static_cast<size_t>(i)]; }

private:
    std::vector<AnsiString> FItems;
    std::function<void()> FChanged;
};

template <class W>
W* WidgetAs(const TControl* c)
{
    return static_cast<W*>(WidgetOf(c));
}

// The bridge to a new widget of class W; the Qt application comes first.
template <class W, class... A>
std::unique_ptr<TControlPrivate> MakePrivate(A&&... args)
{
    QtApplication();
    return std::make_unique<TControlPrivate>(new W(std::forward<A>(args)...));
}

} // namespace

TControlPrivate::~TControlPrivate() = default;

QWidget* WidgetOf(const TControl* c) { return c->Private()->Widget.data(); }

TControl* ControlOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(ControlProperty);
        if (v.isValid())
            return static_cast<TControl*>(v.value<void*>());
    }
    return nullptr;
}

AnsiString TStrings::TIndex::operator[](int index) const
{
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
    Font->OnChange = [this] { FontChanged(); };
}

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

void TControl::FontChanged()
{
    QWidget* w = WidgetOf(this);
    w->setFont(ToQFont(*Font));
    QPalette pal = w->palette();
    const QColor text = ToQColor(Font->Color, QApplication::palette().color(QPalette::WindowText));
    // The font's colour for the control's normal states; a disabled control keeps the
    // style's grey, as the original's disabled controls do.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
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
    w->resize(std::max(0, v), w->height());
}

void TControl::SetHeight(const int& v)
{
    QWidget* w = WidgetOf(this);
    w->resize(w->width(), std::max(0, v));
}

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
    if (FParent)
        WidgetOf(this)->setVisible(v);
}

AnsiString TControl::GetText() const { return AStr(WidgetOf(this)->windowTitle()); }
void TControl::SetText(const AnsiString& v) { WidgetOf(this)->setWindowTitle(QStr(v)); }

AnsiString TControl::GetHint() const { return FHint; }

void TControl::SetHint(const AnsiString& v)
{
    FHint = v;
    WidgetOf(this)->setToolTip(FShowHint ? QStr(v) : QString());
}

bool TControl::GetShowHint() const { return FShowHint; }

void TControl::SetShowHint(const bool& v)
{
    FShowHint = v;
    SetHint(FHint);
}

TWinControl* TControl::GetParent() const { return FParent; }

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
        w->setVisible(FVisible);
    } else {
        w->setParent(nullptr);
    }
}

TForm* TControl::ParentForm() const
{
    const TControl* c = this;
    while (c->FParent)
        c = c->FParent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    static const std::map<AnsiString, TFontStyle> styles = {
        {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline},
        {"fsStrikeOut", fsStrikeOut}};
    static const std::map<AnsiString, TColor> colors = {
        {"clBlack", clBlack},   {"clMaroon", clMaroon},         {"clGray", clGray},
        {"clSilver", clSilver}, {"clWhite", clWhite},           {"clWindowText", clWindowText},
        {"clBtnFace", clBtnFace}, {"clWindow", clWindow}};
    static const std::map<AnsiString, int> charsets = {
        {"DEFAULT_CHARSET", DEFAULT_CHARSET}, {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}};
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
        TFontStyles set;
        for (const AnsiString& s : v.AsSet()) {
            const auto it = styles.find(s);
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

bool TWinControl::Focused() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && ControlOf(focus) == this;
}

// --- the controls --------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<QPushButton>())
{
    auto* b = WidgetAs<QPushButton>(this);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, [this] { Click(); });
}

void TButton::Click()
{
    CallEvent([this] {
        if (OnClick)
            OnClick(this);
    });
}

bool TButton::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "OnClick") {
        OnClick = v.Form->NotifyHandler(v.AsIdent());
        return true;
    }
    return TWinControl::ReadProperty(name, v);
}

AnsiString TButton::GetText() const { return AStr(WidgetAs<QPushButton>(this)->text()); }
void TButton::SetText(const AnsiString& v) { WidgetAs<QPushButton>(this)->setText(QStr(v)); }

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, MakePrivate<QLabel>())
{
    WidgetAs<QLabel>(this)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

AnsiString TLabel::GetText() const { return AStr(WidgetAs<QLabel>(this)->text()); }

void TLabel::SetText(const AnsiString& v)
{
    WidgetAs<QLabel>(this)->setText(QStr(v));
    AdjustSize();
}

void TLabel::AdjustSize()
{
    if (!AutoSize)
        return;
    auto* l = WidgetAs<QLabel>(this);
    const QFontMetrics fm(l->font());
    l->resize(fm.horizontalAdvance(l->text()), fm.height());
}

bool TLabel::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "AutoSize") {
        AutoSize = v.AsBool();
        return true;
    }
    if (name == "FocusControl") {
        v.AsIdent(); // set by the layout reader once every control exists
        return true;
    }
    const bool done = TControl::ReadProperty(name, v);
    if (done && name.rfind("Font.", 0) == 0)
        AdjustSize();
    return done;
}

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TEditWidget>()) {}

AnsiString TEdit::GetText() const { return AStr(WidgetAs<TEditWidget>(this)->text()); }
void TEdit::SetText(const AnsiString& v) { WidgetAs<TEditWidget>(this)->ProgramSetText(QStr(v)); }
void TEdit::Undo() { WidgetAs<TEditWidget>(this)->Undo(); }
bool TEdit::CanUndo() const { return WidgetAs<TEditWidget>(this)->CanUndo(); }
void TEdit::SelectAll() { WidgetAs<TEditWidget>(this)->selectAll(); }

bool TEdit::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "OnExit") {
        OnExit = v.Form->NotifyHandler(v.AsIdent());
        return true;
    }
    return TWinControl::ReadProperty(name, v);
}

TComboBox::TComboBox(TComponent* AOwner)
    : TWinControl(AOwner, MakePrivate<TComboWidget>(this)),
      Items(new TComboStrings(WidgetAs<TComboWidget>(this)))
{
    auto* w = WidgetAs<TComboWidget>(this);
    QObject::connect(w, QOverload<int>::of(&QComboBox::activated), w, [w] { w->Picked(); });
}

TComboBox::~TComboBox() { delete Items; }

AnsiString TComboBox::GetText() const { return AStr(WidgetAs<TComboWidget>(this)->currentText()); }

void TComboBox::SetText(const AnsiString& v)
{
    WidgetAs<TComboWidget>(this)->lineEdit()->setText(QStr(v));
}

int TComboBox::GetItemIndex() const
{
    auto* w = WidgetAs<TComboWidget>(this);
    return w->FTyped ? -1 : w->currentIndex();
}

void TComboBox::SetItemIndex(const int& v)
{
    auto* w = WidgetAs<TComboWidget>(this);
    w->setCurrentIndex(v >= 0 && v < w->count() ? v : -1);
    if (w->currentIndex() < 0)
        w->lineEdit()->clear();
    w->FTyped = false;
}

void TComboBox::Clear() { Items->Clear(); }

bool TComboBox::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "OnChange") {
        OnChange = v.Form->NotifyHandler(v.AsIdent());
    } else if (name == "Items.Strings") {
        for (const AnsiString& s : v.AsList())
            Items->Add(s);
    } else if (name == "ItemHeight" || name == "Sorted" || name == "DropDownCount") {
        // The list keeps Qt's item height and is never sorted; the layouts hold the originals'.
        (void)v;
    } else {
        return TWinControl::ReadProperty(name, v);
    }
    return true;
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<QCheckBox>()) {}

AnsiString TCheckBox::GetText() const { return AStr(WidgetAs<QCheckBox>(this)->text()); }
void TCheckBox::SetText(const AnsiString& v) { WidgetAs<QCheckBox>(this)->setText(QStr(v)); }
bool TCheckBox::GetChecked() const { return WidgetAs<QCheckBox>(this)->isChecked(); }
void TCheckBox::SetChecked(const bool& v) { WidgetAs<QCheckBox>(this)->setChecked(v); }

bool TCheckBox::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Checked") {
        Checked = v.AsBool();
        return true;
    }
    return TWinControl::ReadProperty(name, v);
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TGroupBoxWidget>())
{
    TabStop = false;
}

AnsiString TGroupBox::GetText() const { return AStr(WidgetAs<QGroupBox>(this)->title()); }
void TGroupBox::SetText(const AnsiString& v) { WidgetAs<QGroupBox>(this)->setTitle(QStr(v)); }

TMemo::TMemo(TComponent* AOwner)
    : TWinControl(AOwner, MakePrivate<QPlainTextEdit>()), Lines(new TListStrings([this] {
          QStringList lines;
          for (const AnsiString& s : static_cast<TListStrings*>(Lines)->Items())
              lines << QStr(s);
          WidgetAs<QPlainTextEdit>(this)->setPlainText(lines.join(QLatin1Char('\n')));
      }))
{
}

TMemo::~TMemo() { delete Lines; }

bool TMemo::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Lines.Strings") {
        for (const AnsiString& s : v.AsList())
            Lines->Add(s);
        return true;
    }
    return TWinControl::ReadProperty(name, v);
}

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TPanelWidget>(this))
{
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

    void SetItems(const std::vector<AnsiString>& items)
    {
        const int checked = FGroup.checkedId();
        for (QAbstractButton* b : FGroup.buttons()) {
            FGroup.removeButton(b);
            delete b;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            auto* b = new QRadioButton(QStr(items[i]), this);
            FGroup.addButton(b, static_cast<int>(i));
            b->show();
        }
        SetIndex(checked);
        Arrange();
    }

    int Index() const { return FGroup.checkedId(); }

    void SetIndex(int index)
    {
        QAbstractButton* b = FGroup.button(index);
        if (b) {
            b->setChecked(true);
            return;
        }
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
        ItemIndex = v.AsInt();
    } else if (name == "Columns") {
        if (v.AsInt() != 1)
            v.Fail("only one column of radio buttons is supported");
    } else {
        return TWinControl::ReadProperty(name, v);
    }
    return true;
}

TTabControl::TTabControl(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TTabFrameWidget>())
{
    TabStop = false;
}

void TStatusPanel::SetText(const AnsiString& v)
{
    FText = v;
    FBar->PanelsChanged();
}

void TStatusPanel::SetWidth(const int& v)
{
    FWidth = v;
    FBar->PanelsChanged();
}

TStatusBar::TStatusBar(TComponent* AOwner)
    : TWinControl(AOwner, MakePrivate<TStatusBarWidget>(FPanels))
{
    TabStop = false;
    QWidget* w = WidgetOf(this);
    new TBottomAligner(w);
    w->resize(w->width(), 19);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::PanelsChanged() { WidgetOf(this)->update(); }

TStatusPanel* TStatusBar::TPanels::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + IntToStr(index) + ")");
    return FBar->FPanels[static_cast<size_t>(index)].get();
}

int TStatusBar::TPanels::Count() const { return static_cast<int>(FBar->FPanels.size()); }

TStatusPanel* TStatusBar::TPanels::Add()
{
    FBar->FPanels.push_back(std::make_unique<TStatusPanel>(FBar));
    FBar->PanelsChanged();
    return FBar->FPanels.back().get();
}

bool TStatusBar::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Panels") {
        if (v.Kind != TLayoutValue::vkCollection)
            v.Fail("expected a collection of panels in < >");
        for (const auto& item : v.Collection) {
            TStatusPanel* panel = Panels.Add();
            for (const auto& [key, value] : item) {
                if (key != "Width")
                    value.Fail("a status panel has no property " + key);
                panel->Width = value.AsInt();
            }
        }
    } else if (name == "SimplePanel") {
        if (v.AsBool())
            v.Fail("the status bar shows its panels (SimplePanel = False)");
    } else {
        return TWinControl::ReadProperty(name, v);
    }
    return true;
}

TImage::TImage(TComponent* AOwner)
    : TControl(AOwner, MakePrivate<TImageWidget>(FCanvas, FPictureBits)),
      FPictureBits(std::make_unique<TCanvasBitmap>())
{
}

TImage::~TImage() = default;

TCanvas* TImage::GetCanvas() const
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        QImage& image = FCanvas->Bitmap()->Image;
        if (FPictureBits->Image.isNull()) {
            image = QImage(std::max(1, static_cast<int>(Width)), std::max(1, static_cast<int>(Height)),
                           QImage::Format_RGB32);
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
    if (picture.isNull())
        throw Exception("no picture " + resource + " is built into the program");
    FPictureBits->Image = picture;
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
        if (Enabled && Interval > 0)
            Timer.start(Interval);
        else
            Timer.stop();
    }
};

TTimer::TTimer(TComponent* AOwner) : TLayoutComponent(AOwner), FTimer(std::make_unique<TTimerPrivate>())
{
    QObject::connect(&FTimer->Timer, &QTimer::timeout, [this] {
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
        OnTimer = v.Form->NotifyHandler(v.AsIdent());
    else
        return false;
    return true;
}
