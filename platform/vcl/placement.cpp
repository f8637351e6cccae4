#include "vcl/placement.h"

#include "qtkit/screenfit.h"
#include "rtl/registry.h"
#include "vcl/dialogs.h"
#include "vcl/qtprivate.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cmath>

namespace {

QRect ToQRect(const TRect& r)
{
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}
TRect ToTRect(const QRect& r)
{
    return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// A title bar wholly outside every screen (a monitor since removed) leaves the window where
// nobody can reach it to drag it back. The bar is taken as the top 20 pixels of the outer
// rectangle, about what window managers draw.
bool TitleBarReachable(const QRect& outer, const std::vector<TRect>& screens)
{
    const QRect bar(outer.topLeft(), QSize(std::max(1, outer.width()), 20));
    for (const TRect& screen : screens)
        if (ToQRect(screen).intersects(bar))
            return true;
    return false;
}

// The screen that holds the centre of `outer`, else the primary.
QRect ScreenOf(const QRect& outer, const std::vector<TRect>& screens)
{
    for (const TRect& screen : screens)
        if (ToQRect(screen).contains(outer.center()))
            return ToQRect(screen);
    return ToQRect(screens.front());
}

// The desktop's scale on the screen, in percent.
int ScalePercent(const QScreen* screen)
{
    return static_cast<int>(std::lround(screen->devicePixelRatio() * 100));
}

// The layer's pixels are the desktop's, and a desktop has one scale for all its screens (Qt
// and the desktops set it so), so the primary screen's is the one a window shows at.
int DesktopScale()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? ScalePercent(primary) : 100;
}

std::vector<TRect> ScreenAreas()
{
    std::vector<TRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(ToTRect(primary->availableGeometry()));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(ToTRect(screen->availableGeometry()));
    return areas;
}

// The value that keeps the folder an open dialog of the window starts in.
AnsiString FolderValue(const TOpenDialog* dialog) { return dialog->Name + ".InitialDir"; }

// Calls `use` for every open dialog of the window.
template <class F>
void ForEachOpenDialog(TForm* form, F use)
{
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* dialog = dynamic_cast<TOpenDialog*>(form->Components(i)))
            use(dialog);
}

} // namespace

TStoredPlace PlaceStored(TRect& outer, int storedScale, int scale,
                         const std::vector<TRect>& screens)
{
    if (screens.empty() || scale <= 0)
        return TStoredPlace::AsStored;
    // No desktop scales below a quarter or above ten times: such a value is a damaged store,
    // read as the scale of now.
    if (storedScale < 25 || storedScale > 1000)
        storedScale = scale;
    const QRect stored = ToQRect(outer);
    // The same point of the screen as the player left it, in the pixels of the scale now.
    const auto rescaled = [&](int v) {
        return static_cast<int>(std::lround(static_cast<double>(v) * storedScale / scale));
    };
    const QRect placed(QPoint(rescaled(stored.left()), rescaled(stored.top())), stored.size());
    const QRect screen = ScreenOf(placed, screens);
    if (storedScale == scale && stored.width() <= screen.width() &&
        stored.height() <= screen.height())
        return TitleBarReachable(stored, screens) ? TStoredPlace::AsStored : TStoredPlace::Centred;
    outer = ToTRect(FitOnScreen(placed, screen));
    return TStoredPlace::Fitted;
}

void ReadPlacement(TForm* Form, const AnsiString& Key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(Key, false);
    try {
        Form->Top = reg.ReadInteger("Top");
        Form->Left = reg.ReadInteger("Left");
        Form->Width = reg.ReadInteger("Width");
        Form->Height = reg.ReadInteger("Height");
        const int scale = DesktopScale();
        int storedScale = scale; // a store from before the scale was kept: made at this one
        try {
            storedScale = reg.ReadInteger("Scale");
        } catch (const ERegistryException&) {
        }
        TRect outer =
            Rect(Form->Left, Form->Top, Form->Left + Form->Width, Form->Top + Form->Height);
        const TStoredPlace place = PlaceStored(outer, storedScale, scale, ScreenAreas());
        if (place == TStoredPlace::Fitted)
            Form->SetBounds(outer.Left, outer.Top, outer.Right - outer.Left,
                            outer.Bottom - outer.Top);
        Form->Position = place == TStoredPlace::Centred ? poScreenCenter : poDesigned;
    } catch (const ERegistryException&) {
        // The design placement stands for whatever was not read.
    }
    ForEachOpenDialog(Form, [&reg](TOpenDialog* dialog) {
        try {
            dialog->InitialDir = reg.ReadString(FolderValue(dialog));
        } catch (const ERegistryException&) {
            // Never loaded from: the platform's default folder.
        }
    });
    reg.CloseKey();
}

void WritePlacement(TForm* Form, const AnsiString& Key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(Key, true);
    try {
        reg.WriteInteger("Top", Form->Top);
        reg.WriteInteger("Left", Form->Left);
        reg.WriteInteger("Width", Form->Width);
        reg.WriteInteger("Height", Form->Height);
        const QScreen* screen = WidgetOf(Form)->screen();
        reg.WriteInteger("Scale", screen ? ScalePercent(screen) : DesktopScale());
        ForEachOpenDialog(Form, [&reg](TOpenDialog* dialog) {
            if (!dialog->InitialDir.empty())
                reg.WriteString(FolderValue(dialog), dialog->InitialDir);
        });
    } catch (const ERegistryException&) {
        // No key could be opened, or a folder's name cannot be stored; what was not written
        // is simply not kept.
    }
    reg.CloseKey();
}
