#include "editors/Unit2.h"

#include "app/Aboutman.h"
#include "rtl/filenames.h"
#include "vcl/placement.h"

TForm2* Form2 = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\UNIT2";
}

TForm2::TForm2(TComponent* Owner) : TForm(Owner, "Unit2")
{
    Bind(Button4, "Button4");
    Bind(Button5, "Button5");
    Bind(Button6, "Button6");
    Handler("FormCreate", &TForm2::FormCreate);
    Handler("FormClose", &TForm2::FormClose);
    Handler("Button4Click", &TForm2::Button4Click);
    Handler("Button5Click", &TForm2::Button5Click);
    Handler("Button6Click", &TForm2::Button6Click);
    Application->HelpFile = ChangeFileExt(Application->ExeName, ".HLP");
}

void TForm2::FormCreate(TObject*)
{
    ReadPlacement(this, PlacementKey);
}

void TForm2::FormClose(TObject*, TCloseAction&)
{
    WritePlacement(Form2, PlacementKey);
}

void TForm2::Button4Click(TObject*)
{
    Application->HelpContext(1);
}

void TForm2::Button5Click(TObject*)
{
    frmAboutMan = NewForm<TfrmAboutMan>(this);
    frmAboutMan->ShowModal();
    delete frmAboutMan;
}

void TForm2::Button6Click(TObject*)
{
    Close();
}
