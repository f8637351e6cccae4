#include "vcl/stdctrls.h"

#include "vcl/layout.h"
#include "vcl/qtcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

// The edit box's one-slot undo. A run of the user's edits (from the first change after the
// focus came in, an undo or a program-set text, until the focus leaves) is one step: the
// slot holds the text from before the run. Undo swaps the text with the slot.
class TEditWidget : public QLineEdit {
public:
    TEditWidget()
    {
        // The boxes take numbers: with the input method on, digits would come out full-width
        // and be refused by the conversion. Keys go to the box as typed.
        setAttribute(Qt::WA_InputMethodEnabled, false);
        connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { UserChanged(t); });
    }

    void ProgramSetText(const QString& t)
    {
        if (t == text())
            return;
        Replace(t);
        FCanUndo = false;
        // Qt scrolls a long text to its end ("0000" of 60000 in a narrow box); a value is read
        // from its first digit.
        home(false);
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

    // Whether the whole text is drawn within the box, as QLineEdit lays it out: its contents
    // less the text margins and a margin of 2 pixels each side, the cursor's pixel included.
    bool TextFits() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect contents = style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                                   .marginsRemoved(textMargins());
        return fontMetrics().horizontalAdvance(text()) + 1 <= contents.width() - 2 * 2;
    }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        // QLineEdit answers ImEnabled from its read-only state alone, whatever the attribute.
        if (query == Qt::ImEnabled)
            return false;
        return QLineEdit::inputMethodQuery(query);
    }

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

    // Entered by Tab the text is selected whole; a text too long for the box is then selected
    // from its end to its beginning, so that the view stays on its first digits.
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        if (!TextFits() && selectedText() == text())
            setSelection(static_cast<int>(text().size()), -static_cast<int>(text().size()));
    }

    // What the player typed too long for the box is shown from its first digit once he leaves.
    void focusOutEvent(QFocusEvent* e) override
    {
        FRunOpen = false;
        QLineEdit::focusOutEvent(e);
        if (!TextFits())
            home(false);
    }

    // A text too long for the box shows whole in the tooltip, above the box's own hint.
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip || TextFits())
            return QLineEdit::event(e);
        const QString hint = toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                           hint.isEmpty() ? text() : text() + '\n' + hint, this);
        return true;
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

// The drop-down list with a text field. Typing completes inline, as an address bar does: the
// first entry whose text begins with the typed text is completed, the rest selected so that
// typing goes on over it, and that entry is picked as a pick from the list picks it. An
// edit that only deletes completes nothing (the completion can be taken back), and an
// input method's composition counts once committed. Text that begins no entry picks nothing;
// Return or leaving the field puts the selected entry's text back (and accepts a completion),
// so the field never names another entry than the one selected.
class TComboWidget : public QComboBox {
public:
    explicit TComboWidget(TComboBox* control) : FControl(control)
    {
        setEditable(true);
        // Return must not append the typed text to the list, and Qt's own completer and its
        // pick of the entry named by the text (on Return or leaving) are replaced by the above.
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { Typed(t); });
        // The field as the next edit finds it, read from the field (the signals' arguments are
        // stale after a completion within the same edit). textChanged comes after textEdited;
        // a cursor or selection move that comes while the text differs belongs to an edit whose
        // textEdited is still to come (an input method's commit moves the cursor first).
        connect(lineEdit(), &QLineEdit::textChanged, this, [this] { Remember(); });
        const auto moved = [this] {
            if (lineEdit()->text() == FBefore)
                Remember();
        };
        connect(lineEdit(), &QLineEdit::selectionChanged, this, moved);
        connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, moved);
        connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { PutBack(); });
    }

    // The user's pick, by the list, the arrow keys or the wheel.
    void Picked() { Changed(); }

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        // The list's own popup and a box or another window taking the focus leave the text.
        if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
            PutBack();
        QComboBox::focusOutEvent(e);
    }

private:
    void Typed(const QString& text)
    {
        if (text.isEmpty() || !Inserts(text))
            return;
        int entry = -1;
        for (int i = 0; i < count() && entry < 0; ++i)
            if (itemText(i).startsWith(text, Qt::CaseInsensitive))
                entry = i;
        if (entry < 0)
            return;
        const int selected = currentIndex();
        setCurrentIndex(entry);
        const QString name = itemText(entry);
        lineEdit()->setText(name);
        lineEdit()->setSelection(static_cast<int>(name.size()),
                                 static_cast<int>(text.size() - name.size()));
        if (entry != selected)
            Changed();
    }

    void Remember()
    {
        const QLineEdit* e = lineEdit();
        FBefore = e->text();
        FFrom = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        FTo = e->hasSelectedText() ? e->selectionEnd() : FFrom;
    }

    // Whether the edit put text in at the cursor, over the selection if there was one, rather
    // than only taking text out ("l" typed over a selected "lpha" is typing, Backspace is not).
    bool Inserts(const QString& after) const
    {
        const QString head = FBefore.left(FFrom);
        const QString tail = FBefore.mid(FTo);
        return after.size() > head.size() + tail.size() && after.startsWith(head) &&
               after.endsWith(tail);
    }

    // The selected entry's text back in the field, a completion accepted: nothing selected.
    void PutBack()
    {
        const QString name = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
        if (lineEdit()->text() != name)
            lineEdit()->setText(name);
        lineEdit()->end(false);
    }

    void Changed()
    {
        TComboBox* c = FControl;
        CallEvent([c] {
            if (c->OnChange)
                c->OnChange(c);
        });
    }
    TComboBox* FControl;
    // The field before the edit under way: its text and its selection (or the cursor).
    QString FBefore;
    int FFrom = 0;
    int FTo = 0;
};

// A push button that Return and Enter press as well as Space, on the key press, as the
// original system's dialog manager does (the layer's event filter keeps their auto-repeat
// away).
class TButtonWidget : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            click();
        else
            QPushButton::keyPressEvent(e);
    }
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
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter, caption);
    }
};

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
    }

protected:
    int GetCount() const override { return FWidget->count(); }
    AnsiString Get(int i) const override { return AStr(FWidget->itemText(i)); }

private:
    TComboWidget* FWidget;
};

} // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, MakePrivate<TButtonWidget>())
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
        OnClick = v.AsHandler();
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
        OnExit = v.AsHandler();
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

int TComboBox::GetItemIndex() const { return WidgetAs<TComboWidget>(this)->currentIndex(); }

void TComboBox::SetItemIndex(const int& v)
{
    auto* w = WidgetAs<TComboWidget>(this);
    w->setCurrentIndex(v >= 0 && v < w->count() ? v : -1);
    if (w->currentIndex() < 0)
        w->lineEdit()->clear();
}

void TComboBox::Clear() { Items->Clear(); }

bool TComboBox::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "OnChange") {
        OnChange = v.AsHandler();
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
