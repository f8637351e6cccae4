/*
 * Plays the user's part in form tests: turns a control into its Qt widget, sends that widget input
 * events, and runs the event loop before returning, so that handlers have already run when the
 * test looks at the result. Clicks and picks name their control and activate its window first. The
 * key, typing and composition functions go to whatever widget has the focus at the call and do
 * nothing when none has it, so a test shows a form and focuses a control first. TScriptedDialogs
 * replaces the application's dialogs meanwhile, so that a message box returns at once instead of
 * waiting for a person.
 */
#include "vcl/testing.h"

#include "vcl/qtprivate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

// Instances nest like a stack: each puts back the one it found, so they must be destroyed in the
// reverse order of their creation.
TScriptedDialogs::TScriptedDialogs() : FPrevious(Application->Dialogs)
{
    Application->Dialogs = this;
}

TScriptedDialogs::~TScriptedDialogs() { Application->Dialogs = FPrevious; }

int TScriptedDialogs::MessageBox(const TMessageRequest& box)
{
    // Recorded before OnBox runs, so the hook finds this box as Boxes.back(). Answers is read only
    // after the hook, which may therefore still queue the answer to this very box.
    Boxes.push_back(box);
    if (OnBox)
        OnBox(box);
    if (!Answers.empty()) {
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // The low four bits hold the button set; icon and default-button bits above them are masked
    // off. Flags of 0x24 leave 4, MB_YESNO, and give IDNO.
    switch (box.Flags & 0x0F) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

bool TScriptedDialogs::OpenFile(TOpenDialog& dialog)
{
    // Taken before FileName is overwritten below, so the record holds the name the dialog opened
    // with.
    OpenRuns.push_back(
        {dialog.Filter, dialog.FileName, dialog.InitialDir,
         dialog.SidebarFolders ? dialog.SidebarFolders() : std::vector<AnsiString>()});
    if (Files.empty())
        return false;
    // A copy, because pop_front destroys the entry. A queued std::nullopt is used up by its run
    // and, like an empty queue, leaves the dialog's FileName as it was.
    const std::optional<AnsiString> file = Files.front();
    Files.pop_front();
    if (!file)
        return false;
    dialog.FileName = *file;
    return true;
}

std::vector<AnsiString> TScriptedDialogs::Texts() const
{
    std::vector<AnsiString> texts;
    for (const TMessageRequest& b : Boxes)
        texts.push_back(b.Text);
    return texts;
}

void ProcessEvents()
{
    // A single pass that does not wait: a timer due later does not fire here.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

namespace {

void Activate(QWidget* window)
{
    if (QApplication::activeWindow() == window)
        return;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 1000))
        qWarning("the window did not become active");
}

} // namespace

void ShowForTest(TForm* form)
{
    form->Show();
    Activate(WidgetOf(form));
    ProcessEvents();
}

void UserClick(TControl* control)
{
    QWidget* w = WidgetOf(control);
    Activate(w->window());
    // QTest sends the click straight to the widget it is given, with no search for the child under
    // the point, so a list's text field must be named itself. The list has to be editable, since
    // lineEdit() is null otherwise.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        w = combo->lineEdit();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    ProcessEvents();
}

namespace {

struct TKeyDef {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
};

// Modifiers are those a keyboard reports with the key: Backtab comes with Shift, and Enter, unlike
// Return, with the keypad modifier.
TKeyDef KeyOf(TTestKey key)
{
    switch (key) {
    case tkTab:
        return {Qt::Key_Tab, Qt::NoModifier};
    case tkBacktab:
        return {Qt::Key_Backtab, Qt::ShiftModifier};
    case tkReturn:
        return {Qt::Key_Return, Qt::NoModifier};
    case tkEnter:
        return {Qt::Key_Enter, Qt::KeypadModifier};
    case tkSpace:
        return {Qt::Key_Space, Qt::NoModifier};
    case tkEscape:
        return {Qt::Key_Escape, Qt::NoModifier};
    case tkUp:
        return {Qt::Key_Up, Qt::NoModifier};
    case tkDown:
        return {Qt::Key_Down, Qt::NoModifier};
    case tkBackspace:
        return {Qt::Key_Backspace, Qt::NoModifier};
    case tkUndo:
        return {Qt::Key_Z, Qt::ControlModifier};
    case tkSelectAll:
        return {Qt::Key_A, Qt::ControlModifier};
    }
    return {Qt::Key_unknown, Qt::NoModifier};
}

} // namespace

void UserKey(TTestKey key)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    const TKeyDef k = KeyOf(key);
    QTest::keyClick(w, k.Key, k.Modifiers);
    ProcessEvents();
}

void UserKeyDown(TTestKey key)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    const TKeyDef k = KeyOf(key);
    QTest::keyPress(w, k.Key, k.Modifiers);
    ProcessEvents();
}

void UserKeyUp(TTestKey key)
{
    // Looked up afresh, so if the press moved the focus, the release goes to the newly focused
    // widget.
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    const TKeyDef k = KeyOf(key);
    QTest::keyRelease(w, k.Key, k.Modifiers);
    ProcessEvents();
}

void UserCompose(const AnsiString& preedit)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    QInputMethodEvent e(QStr(preedit), {});
    QApplication::sendEvent(w, &e);
    ProcessEvents();
}

void UserCommit(const AnsiString& text)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    // Its preedit text is empty, which removes the composition shown while the commit string goes
    // in.
    QInputMethodEvent e;
    e.setCommitString(QStr(text));
    QApplication::sendEvent(w, &e);
    ProcessEvents();
}

bool TakesInputMethod(TControl* control)
{
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(WidgetOf(control), &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool FocusShown(TControl* control)
{
    const QWidget* w = WidgetOf(control);
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

AnsiString SelectedText(TControl* control)
{
    QWidget* w = WidgetOf(control);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        w = combo->lineEdit();
    auto* edit = qobject_cast<QLineEdit*>(w);
    return edit ? AStr(edit->selectedText()) : AnsiString();
}

namespace {

// QToolTip::hideText lets the tip fade out for a while, and an empty tip leaves the last one
// up: the tip's own window is hidden here at once.
void HideTip()
{
    QToolTip::hideText();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label"))
            w->hide();
}

} // namespace

AnsiString ShownTip(TControl* control)
{
    // A tip left from an earlier call would otherwise pass for this control's.
    HideTip();
    QWidget* w = WidgetOf(control);
    const QPoint centre = w->rect().center();
    QHelpEvent hover(QEvent::ToolTip, centre, w->mapToGlobal(centre));
    QApplication::sendEvent(w, &hover);
    ProcessEvents();
    const AnsiString tip = QToolTip::isVisible() ? AStr(QToolTip::text()) : AnsiString();
    HideTip();
    return tip;
}

bool ShowsFromFirstCharacter(TEdit* box)
{
    auto* w = static_cast<QLineEdit*>(WidgetOf(box));
    // Shares the box's parent, font, palette, enabled state and geometry, because without the
    // focus the two are compared pixel by pixel and a difference in any of these would count as
    // scrolling.
    QLineEdit measure(w->parentWidget());
    measure.setFont(w->font());
    measure.setPalette(w->palette());
    measure.setEnabled(w->isEnabled());
    measure.setGeometry(w->geometry());
    measure.setText(w->text());
    measure.setCursorPosition(0);
    const QImage drawn = w->grab().toImage(); // the box's view as its last drawing left it
    if (!w->hasFocus())
        return measure.grab().toImage() == drawn;
    // A focused box draws its cursor and selection, so its view is told by its cursor: drawn
    // where the measure, scrolled nowhere, draws a cursor at the same place in the text.
    measure.setCursorPosition(w->cursorPosition());
    // This branch has not drawn the measure, so its style must be applied before its cursor is
    // asked for. A box scrolled by 40 pixels has its cursor 40 pixels left of the measure's, and
    // the result is false.
    measure.ensurePolished();
    const auto cursorLeft = [](const QLineEdit& e) {
        return e.inputMethodQuery(Qt::ImCursorRectangle).toRectF().left();
    };
    return cursorLeft(*w) == cursorLeft(measure);
}

void UserType(const AnsiString& text)
{
    // Fetched once: the whole text goes to this widget even if one of its keys moves the focus.
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return;
    for (const QChar c : QStr(text)) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ProcessEvents();
}

void UserPick(TComboBox* list, int index)
{
    auto* combo = static_cast<QComboBox*>(WidgetOf(list));
    Activate(combo->window());
    combo->setFocus(Qt::MouseFocusReason);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitForWindowExposed(view->window(), 1000))
        qWarning("the list did not open");
    const QModelIndex item = view->model()->index(index, combo->modelColumn());
    // An entry below the visible part has its rectangle outside the viewport, where a click would
    // miss it; scrolling must come before visualRect. That rectangle is in viewport coordinates,
    // hence the click on the viewport.
    view->scrollTo(item);
    const QPoint at = view->visualRect(item).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
}

void UserCloseBox(TForm* form)
{
    WidgetOf(form)->close();
    ProcessEvents();
}

TControl* FocusedControl()
{
    QWidget* w = QApplication::focusWidget();
    return w ? ControlOf(w) : nullptr;
}

// Call it before the code that shows the modal form: that call blocks, and the timer fires from
// the form's own event loop. With no modal form up, it keeps polling.
void WhenModalForm(std::function<void(TForm*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        TForm* form = TopModalForm();
        if (!form)
            return;
        // Stopped before act, which may run the event loop itself and would be entered again by
        // the next tick. deleteLater, because the timer is still emitting the signal that runs
        // this lambda.
        timer->stop();
        timer->deleteLater();
        Activate(WidgetOf(form));
        act(form);
    });
    timer->start();
}

void ResetApplication() { RestartApplication(); }
