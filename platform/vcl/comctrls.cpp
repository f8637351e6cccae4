/*
 * Draws a tab-page frame and a status bar on plain Qt widgets, and fills the bar's panels from the
 * layout. The bar owns its panels, and the widget behind it paints straight from that same list,
 * so there is no second copy to keep in step. A change to a panel goes through PanelsChanged,
 * which only schedules a repaint. An event filter keeps the bar's geometry tied to its parent's.
 */
#include "vcl/comctrls.h"

#include "vcl/layout.h"
#include "vcl/qtcontrols.h"

#include <QEvent>
#include <QStyleOption>

#include <algorithm>

namespace {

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
    // Keeps a reference, not a copy: the list belongs to the TStatusBar and is read afresh at each
    // paint.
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
            // With widths 100, 50 and 50 in a bar 300 wide, the panels start at 0, 100 and 150 and
            // the last one gets 150. It gets 0 when the earlier ones already fill the bar. The 2
            // taken off below leaves a gap between neighbours.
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
    explicit TBottomAligner(QWidget* bar) : QObject(bar), FBar(bar)
    {
        bar->installEventFilter(this);
    }

protected:
    // Watches both the bar and its current parent, moving the second watch along when the bar
    // changes parent. Align may itself resize the bar and come back here once more; it settles
    // because setting the same geometry sends no further resize. Returning false lets the events
    // go on to their widgets.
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
            FBar->setGeometry(0, FParent->height() - FBar->height(), FParent->width(),
                              FBar->height());
    }

    QWidget* FBar;
    QPointer<QWidget> FParent;
};

} // namespace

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

// The base is built before FPanels, so the widget's constructor may only store the reference, not
// read the list.
TStatusBar::TStatusBar(TComponent* AOwner)
    : TWinControl(AOwner, MakePrivate<TStatusBarWidget>(FPanels))
{
    TabStop = false;
    QWidget* w = WidgetOf(this);
    // The aligner is a Qt child of the bar's widget and is deleted with it.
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
    // Panels are held by pointer so that those handed out stay valid when the vector grows.
    FBar->FPanels.push_back(std::make_unique<TStatusPanel>(FBar));
    // The repaint matters to the old last panel too, which falls back from the remaining width to
    // its own.
    FBar->PanelsChanged();
    return FBar->FPanels.back().get();
}

// Panels are appended in layout order, and one without a Width line keeps the default of 50.
// SimplePanel is accepted only as False, which changes nothing.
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
