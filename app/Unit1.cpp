/*
 * Registers the form's controls and handlers by name in the constructor, then turns the chosen
 * radio index into a modal editor. Window placement is read on creation and written on close, both
 * under one key. Button2 reaches that write through Close.
 */
#include "app/Unit1.h"

#include "editors/Unit2.h"
#include "editors/Unit3.h"
#include "vcl/placement.h"

TForm1* Form1 = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\UNIT1";
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner, "Unit1")
{
    Bind(RadioGroup1, "RadioGroup1");
    Bind(Button1, "Button1");
    Bind(Button2, "Button2");
    Handler("Button1Click", &TForm1::Button1Click);
    Handler("Button2Click", &TForm1::Button2Click);
    Handler("FormClose", &TForm1::FormClose);
    Handler("FormCreate", &TForm1::FormCreate);
}

void TForm1::Button1Click(TObject*)
{
    switch (RadioGroup1->ItemIndex) {
    case 0:
        Form2 = NewForm<TForm2>(this);
        Form2->ShowModal();
        // ShowModal returns only after the editor has closed, so the delete cannot hit a form in
        // use.
        delete Form2;
        break;
    case 1:
        Form3 = NewForm<TForm3>(this);
        Form3->ShowModal();
        delete Form3;
        break;
    // ItemIndex is -1 while nothing is chosen, which lands here.
    default:
        Application->MessageBox("どれかを選択してください！", "草原覇王記\n～風の旗と銀なる鷹Ⅵ～",
                                MB_OK | MB_ICONWARNING);
        break;
    }
}

void TForm1::Button2Click(TObject*)
{
    if (Application->MessageBox("作業を終了しますか？", "終了", MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
        Close();
}

void TForm1::FormClose(TObject*, TCloseAction&) { WritePlacement(Form1, PlacementKey); }

void TForm1::FormCreate(TObject*) { ReadPlacement(this, PlacementKey); }
