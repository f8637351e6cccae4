#include "vcl/placement.h"

#include "rtl/registry.h"
#include "vcl/dialogs.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace {

// A title bar wholly outside every screen (a monitor since removed, a scale since changed)
// leaves the window where nobody can reach it to drag it back. The bar is taken as the top
// 20 pixels of the outer rectangle, about what window managers draw.
bool TitleBarReachable(const TForm* form)
{
    const QRect bar(form->Left, form->Top, std::max(1, static_cast<int>(form->Width)), 20);
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(bar))
            return true;
    return false;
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
        // Partly off the screen stays as stored; wholly unreachable opens centred, its size kept.
        Form->Position = TitleBarReachable(Form) ? poDesigned : poScreenCenter;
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
