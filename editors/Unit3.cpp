#include "editors/Unit3.h"

#include "app/Aboutman.h"
#include "rtl/filenames.h"
#include "vcl/placement.h"

TForm3* Form3 = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\UNIT3";
}

TForm3::TForm3(TComponent* Owner) : TForm(Owner, "Unit3")
{
    Bind(Button4, "Button4");
    Bind(Button5, "Button5");
    Bind(Button6, "Button6");
    Handler("FormCreate", &TForm3::FormCreate);
    Handler("FormClose", &TForm3::FormClose);
    Handler("Button4Click", &TForm3::Button4Click);
    Handler("Button5Click", &TForm3::Button5Click);
    Handler("Button6Click", &TForm3::Button6Click);
    Application->HelpFile = ChangeFileExt(Application->ExeName, ".HLP");
}

void TForm3::FormCreate(TObject*)
{
    ReadPlacement(this, PlacementKey);
}

void TForm3::FormClose(TObject*, TCloseAction&)
{
    WritePlacement(Form3, PlacementKey);
}

void TForm3::Button4Click(TObject*)
{
    Application->HelpContext(1);
}

void TForm3::Button5Click(TObject*)
{
    frmAboutMan = NewForm<TfrmAboutMan>(this);
    frmAboutMan->ShowModal();
    delete frmAboutMan;
}

void TForm3::Button6Click(TObject*)
{
    Close();
}
