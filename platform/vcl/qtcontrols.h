// The Qt side shared by the control units (controls, stdctrls, extctrls, comctrls).
#pragma once

#include "vcl/controls.h"
#include "vcl/qtprivate.h"

#include <QPainter>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Windows' 3D edge colours, which the panels, bevels, group boxes and the status bar are
// drawn in.
inline const QColor Highlight(255, 255, 255);
inline const QColor Shadow(128, 128, 128);

void DrawEdge(QPainter& p, QRect r, bool raised);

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
