#include "vcl/placement.h"

#include "rtl/registry.h"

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
        Form->Position = poDesigned;
    } catch (const ERegistryException&) {
        // The design placement stands for whatever was not read.
    }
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
    } catch (const ERegistryException&) {
        // No key could be opened; the placement is simply not kept.
    }
    reg.CloseKey();
}
