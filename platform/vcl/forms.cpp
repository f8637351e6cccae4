// TForm: a window made from its layout, with its handlers, its geometry (outer sizes kept
// against the frame the window manager draws), show, close and the modal run.
#include "vcl/forms.h"

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/layout.h"
#include "vcl/qtprivate.h"
#include "vcl/reader.h"
#include "vcl/stdctrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// The forms in ShowModal, innermost last.
std::vector<TForm*> gModalForms;

// The form a control lies on, or nullptr.
TForm* ParentForm(const TControl* c)
{
    while (c->Parent)
        c = c->Parent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

// Exit notifications come from focus moves between two controls of the same window; a
// move to another window (a box, a popup, another program) or to nothing is none.
void FocusMoved(QWidget* old, QWidget* now)
{
    if (!old || !now || old->window() != now->window())
        return;
    TControl* from = ControlOf(old);
    if (!from || from == ControlOf(now))
        return;
    auto* edit = dynamic_cast<TEdit*>(from);
    if (!edit || !edit->OnExit || !ParentForm(edit))
        return;
    CallEvent([edit] { edit->OnExit(edit); });
}

class TFormWidget : public QWidget {
public:
    explicit TFormWidget(TForm* form) : FForm(form)
    {
        FFrameWait.setInterval(kFrameLookMs);
        connect(&FFrameWait, &QTimer::timeout, this, [this] {
            if (!MarginsOf(this).isNull())
                FFrameWait.stop();
            if (Framed)
                Framed();
        });
    }
    std::function<void()> Framed;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // The title bar's close box: the form decides, through Close.
        e->ignore();
        FForm->Close();
    }
    bool event(QEvent* e) override
    {
        const bool result = QWidget::event(e);
        // Until the window manager has framed the window it is looked at on a timer too.
        if (e->type() == QEvent::Show && MarginsOf(this).isNull())
            FFrameWait.start();
        if (e->type() == QEvent::Hide)
            FFrameWait.stop();
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize ||
             e->type() == QEvent::Show) &&
            Framed)
            Framed();
        return result;
    }

private:
    TForm* FForm;
    QTimer FFrameWait;
};

// The frame margins last seen for each kind of frame, the best guess before a new window of
// that kind is framed.
QMargins gKnownMargins[2];

// The text of a layout built into the program, by its name ("Unit1"); Exception if missing.
AnsiString LayoutText(const AnsiString& name)
{
    QFile file(QStringLiteral(":/layouts/") + QStr(name) + QStringLiteral(".dfm"));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("the layout " + name + ".dfm is not built into the program");
    const QByteArray text = file.readAll();
    return AnsiString(text.constData(), static_cast<size_t>(text.size()));
}

} // namespace

struct TFormGeometry {
    int Left = 0, Top = 0, Width = 0, Height = 0; // outer, as last set or seen
    int ClientWidth = -1, ClientHeight = -1;      // asked for instead of the outer size
    bool Shown = false;
    bool Centred = false; // placed by poScreenCenter, to be centred again once framed
    QMargins Margins;
    QEventLoop* Loop = nullptr; // the nested loop of ShowModal
};

namespace {

TFormWidget* FormWidget(const TForm* f) { return static_cast<TFormWidget*>(WidgetOf(f)); }

struct TFormPrivate : TControlPrivate {
    using TControlPrivate::TControlPrivate;
    TFormGeometry Geometry;
};

TFormGeometry& Geo(const TForm* f) { return static_cast<TFormPrivate*>(f->Private())->Geometry; }

bool Live(const TForm* f)
{
    const QWidget* w = WidgetOf(f);
    return w && w->isVisible() && Geo(f).Shown;
}

// The outer rectangle while the window is on the screen: its frame, or, minimised, its
// normal place with the frame around it.
QRect LiveOuter(const TForm* f)
{
    const QWidget* w = WidgetOf(f);
    if (w->isMinimized())
        return w->normalGeometry().marginsAdded(Geo(f).Margins);
    return FrameOf(w);
}

void Remember(const TForm* f)
{
    if (!Live(f))
        return;
    const QRect r = LiveOuter(f);
    TFormGeometry& g = Geo(f);
    g.Left = r.x();
    g.Top = r.y();
    g.Width = r.width();
    g.Height = r.height();
}

} // namespace

TForm::TForm(TComponent* AOwner, const AnsiString& layout)
    : TWinControl(AOwner, (QtApplication(), std::make_unique<TFormPrivate>(new TFormWidget(this)))),
      FLayoutName(layout)
{
    TFormWidget* w = FormWidget(this);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->Framed = [this] { Framed(); };
    // Exit notifications come from focus moves between the controls of a form.
    [[maybe_unused]] static const QMetaObject::Connection exits =
        QObject::connect(QtApplication(), &QApplication::focusChanged, QtApplication(), FocusMoved);
    const AnsiString file = layout + ".dfm";
    TLayoutReader::Read(this, ParseLayout(LayoutText(layout), file), file,
                        [this](const AnsiString& name) { return NotifyHandler(name); });
    ApplyTabOrder();
}

TForm::~TForm()
{
    if (Application->MainForm == this)
        Application->MainForm = nullptr;
    if (QEventLoop* loop = Geo(this).Loop)
        loop->quit();
    gModalForms.erase(std::remove(gModalForms.begin(), gModalForms.end(), this), gModalForms.end());
    FormWidget(this)->Framed = nullptr;
    // The widgets go now, while the form's handlers still exist, and in silence.
    const TNoEvents quiet;
    delete WidgetOf(this);
}

void TForm::MissingControl(const AnsiString& name) const
{
    throw Exception(FLayoutName + ".dfm: no control " + name + " of the expected class");
}

TNotifyEvent TForm::NotifyHandler(const AnsiString& name)
{
    FNotifyNames.push_back(name);
    return [this, name](TObject* sender) {
        const auto it = FNotifyHandlers.find(name);
        if (it != FNotifyHandlers.end())
            it->second(sender);
    };
}

TCloseEvent TForm::CloseHandler(const AnsiString& name)
{
    FCloseNames.push_back(name);
    return [this, name](TObject* sender, TCloseAction& action) {
        const auto it = FCloseHandlers.find(name);
        if (it != FCloseHandlers.end())
            it->second(sender, action);
    };
}

void TForm::AfterConstruction()
{
    for (const AnsiString& name : FNotifyNames)
        if (!FNotifyHandlers.count(name))
            throw Exception(FLayoutName + ".dfm names the handler " + name +
                            ", which the form does not register");
    for (const AnsiString& name : FCloseNames)
        if (!FCloseHandlers.count(name))
            throw Exception(FLayoutName + ".dfm names the close handler " + name +
                            ", which the form does not register");
    CallEvent([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

namespace {

void ChainTabOrder(const TControl* c, QWidget*& previous)
{
    std::vector<TControl*> children = c->Private()->Children;
    std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
        return a->TabOrder < b->TabOrder;
    });
    for (TControl* child : children) {
        QWidget* w = WidgetOf(child);
        auto* win = dynamic_cast<TWinControl*>(child);
        if (win && !win->TabStop && w->focusPolicy() != Qt::NoFocus)
            w->setFocusPolicy(Qt::ClickFocus);
        QList<QWidget*> stops;
        if (win && win->TabStop && w->focusPolicy() != Qt::NoFocus)
            stops << w;
        // A radio group's stops are its buttons.
        if (dynamic_cast<TRadioGroup*>(child))
            for (QWidget* b : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                stops << b;
        for (QWidget* stop : stops) {
            if (previous)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
        ChainTabOrder(child, previous);
    }
}

} // namespace

void TForm::ApplyTabOrder()
{
    QWidget* previous = nullptr;
    ChainTabOrder(this, previous);
}

int TForm::GetLeft() const
{
    Remember(this);
    return Geo(this).Left;
}

int TForm::GetTop() const
{
    Remember(this);
    return Geo(this).Top;
}

int TForm::GetWidth() const
{
    Remember(this);
    const TFormGeometry& g = Geo(this);
    if (!g.Shown && g.ClientWidth >= 0)
        return g.ClientWidth + gKnownMargins[BorderStyle].left() +
               gKnownMargins[BorderStyle].right();
    return g.Width;
}

int TForm::GetHeight() const
{
    Remember(this);
    const TFormGeometry& g = Geo(this);
    if (!g.Shown && g.ClientHeight >= 0)
        return g.ClientHeight + gKnownMargins[BorderStyle].top() +
               gKnownMargins[BorderStyle].bottom();
    return g.Height;
}

int TForm::GetClientWidth() const
{
    const TFormGeometry& g = Geo(this);
    if (Live(this))
        return WidgetOf(this)->width();
    if (g.ClientWidth >= 0)
        return g.ClientWidth;
    return g.Width - gKnownMargins[BorderStyle].left() - gKnownMargins[BorderStyle].right();
}

int TForm::GetClientHeight() const
{
    const TFormGeometry& g = Geo(this);
    if (Live(this))
        return WidgetOf(this)->height();
    if (g.ClientHeight >= 0)
        return g.ClientHeight;
    return g.Height - gKnownMargins[BorderStyle].top() - gKnownMargins[BorderStyle].bottom();
}

void TForm::SetLeft(const int& v)
{
    Remember(this);
    Geo(this).Centred = false;
    Geo(this).Left = v;
    ApplyGeometry();
}

void TForm::SetTop(const int& v)
{
    Remember(this);
    Geo(this).Centred = false;
    Geo(this).Top = v;
    ApplyGeometry();
}

void TForm::SetWidth(const int& v)
{
    Remember(this);
    TFormGeometry& g = Geo(this);
    g.Width = v;
    g.ClientWidth = -1;
    ApplyGeometry();
}

void TForm::SetHeight(const int& v)
{
    Remember(this);
    TFormGeometry& g = Geo(this);
    g.Height = v;
    g.ClientHeight = -1;
    ApplyGeometry();
}

void TForm::SetClientWidth(const int& v)
{
    Remember(this);
    Geo(this).ClientWidth = v;
    ApplyGeometry();
}

void TForm::SetClientHeight(const int& v)
{
    Remember(this);
    Geo(this).ClientHeight = v;
    ApplyGeometry();
}

// Puts the kept geometry on the window: the frame at Left/Top, the inner size the outer
// size less the frame margins (as last seen for this window, or for its kind of frame).
void TForm::ApplyGeometry()
{
    TFormGeometry& g = Geo(this);
    if (!g.Shown)
        return;
    QWidget* w = WidgetOf(this);
    const QMargins m = g.Margins;
    const int cw = g.ClientWidth >= 0 ? g.ClientWidth : g.Width - m.left() - m.right();
    const int ch = g.ClientHeight >= 0 ? g.ClientHeight : g.Height - m.top() - m.bottom();
    if (BorderStyle == bsDialog)
        w->setFixedSize(std::max(1, cw), std::max(1, ch));
    else
        w->resize(std::max(1, cw), std::max(1, ch));
    MoveFrame(w, QPoint(g.Left, g.Top));
    g.Width = cw + m.left() + m.right();
    g.Height = ch + m.top() + m.bottom();
}

// The window manager has framed the window, or moved or resized it: when its frame margins
// differ from the ones the size was computed with, fit the inner size again so that the
// outer size stays the one asked for.
void TForm::Framed()
{
    TFormGeometry& g = Geo(this);
    QWidget* w = WidgetOf(this);
    if (!g.Shown || !w->isVisible())
        return;
    // A maximised or minimised window keeps what the window manager made of it.
    if (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    const QMargins m = MarginsOf(w);
    if (m == g.Margins) {
        Remember(this);
        return;
    }
    // A window the manager has not framed yet shows no margins; the guess stands until the
    // frame comes. (Without a window manager every window has none, so the guess is none.)
    if (m.isNull())
        return;
    gKnownMargins[BorderStyle] = m;
    g.Margins = m;
    if (g.Centred) {
        // The first window of its kind was centred with a guess of no frame.
        const int cw = g.ClientWidth >= 0 ? g.ClientWidth : g.Width - m.left() - m.right();
        const int ch = g.ClientHeight >= 0 ? g.ClientHeight : g.Height - m.top() - m.bottom();
        const QPoint p = ScreenCentre(QSize(cw, ch).grownBy(m));
        g.Left = p.x();
        g.Top = p.y();
        g.Centred = false;
    }
    ApplyGeometry();
}

void TForm::FirstShow()
{
    TFormGeometry& g = Geo(this);
    QWidget* w = WidgetOf(this);
    if (BorderStyle == bsDialog)
        w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    g.Margins = gKnownMargins[BorderStyle];
    if (Position == poScreenCenter) {
        const QPoint p = ScreenCentre(QSize(Width, Height));
        g.Left = p.x();
        g.Top = p.y();
        g.Centred = g.Margins.isNull();
        Position = poDesigned;
    }
    g.Shown = true;
    ApplyGeometry();
}

bool TForm::GetVisible() const { return WidgetOf(this)->isVisible(); }

void TForm::SetVisible(const bool& v)
{
    if (v)
        Show();
    else
        Hide();
}

void TForm::Show()
{
    TFormGeometry& g = Geo(this);
    if (!g.Shown)
        FirstShow();
    QWidget* w = WidgetOf(this);
    w->show();
    // A dialog shows where the focus is from the start, as the system's dialogs do (Qt marks
    // it only after a Tab), so its button is seen to answer Return.
    if (BorderStyle == bsDialog)
        w->setAttribute(Qt::WA_KeyboardFocusChange);
    w->activateWindow();
    Framed();
}

void TForm::Hide()
{
    Remember(this);
    WidgetOf(this)->hide();
}

void TForm::SetModalResult(const int& v)
{
    FModalResult = v;
    if (v != mrNone && Geo(this).Loop)
        Geo(this).Loop->quit();
}

bool TForm::DoClose()
{
    TCloseAction action = caHide;
    bool canClose = true;
    bool failed = false;
    try {
        if (OnCloseQuery)
            OnCloseQuery(this, canClose);
        if (canClose && OnClose)
            OnClose(this, action);
    } catch (const std::exception& e) {
        failed = true;
        Application->ShowException(e);
    }
    return !failed && canClose && action != caNone;
}

void TForm::Close()
{
    if (FModal) {
        ModalResult = mrCancel;
        return;
    }
    if (!DoClose())
        return;
    if (Application->MainForm == this)
        Application->Terminate();
    else
        Hide();
}

int TForm::ShowModal()
{
    if (FModal || WidgetOf(this)->isVisible())
        throw Exception("Cannot make a visible window modal");
    FModal = true;
    FModalResult = mrNone;
    QWidget* w = WidgetOf(this);
    w->setWindowModality(Qt::ApplicationModal);
    gModalForms.push_back(this);
    RunModal([this, w] {
        Show();
        QEventLoop loop;
        Geo(this).Loop = &loop;
        for (;;) {
            if (FModalResult == mrNone && !Application->Terminated())
                loop.exec();
            if (Application->Terminated())
                FModalResult = mrCancel;
            if (FModalResult == mrNone)
                continue;
            if (DoClose())
                break;
            FModalResult = mrNone;
        }
        Geo(this).Loop = nullptr;
        Hide();
        w->setWindowModality(Qt::NonModal);
        return 0;
    });
    gModalForms.erase(std::remove(gModalForms.begin(), gModalForms.end(), this), gModalForms.end());
    FModal = false;
    return FModalResult;
}

bool TForm::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "OnCreate")
        OnCreate = NotifyHandler(v.AsIdent());
    else if (name == "OnClose")
        OnClose = CloseHandler(v.AsIdent());
    else if (name == "Position")
        Position =
            v.AsEnum<TPosition>({{"poDesigned", poDesigned}, {"poScreenCenter", poScreenCenter}});
    else if (name == "BorderStyle")
        BorderStyle =
            v.AsEnum<TFormBorderStyle>({{"bsSizeable", bsSizeable}, {"bsDialog", bsDialog}});
    else if (name == "ClientWidth")
        ClientWidth = v.AsInt();
    else if (name == "ClientHeight")
        ClientHeight = v.AsInt();
    else if (name == "PixelsPerInch" || name == "TextHeight")
        v.AsInt(); // the layouts were designed at 96 dots per inch, which the layer assumes
    else if (name == "Visible") {
        if (v.AsBool())
            v.Fail("a form is shown by Show or ShowModal, not by its layout");
    } else
        return TWinControl::ReadProperty(name, v);
    return true;
}

TForm* TopModalForm() { return gModalForms.empty() ? nullptr : gModalForms.back(); }

void QuitModalLoops()
{
    for (TForm* f : gModalForms)
        if (QEventLoop* loop = Geo(f).Loop)
            loop->quit();
}
