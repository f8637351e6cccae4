/*
 * Runs the country window on the steps of TRecordForm. Undo, write, list and boxes stay off until
 * Button1Click has loaded a file; list picks then move LastIndex, the record into which
 * Button3Click stores the boxes before writing. The exit handlers share CheckEntry, which finds
 * the range by the sender's name.
 */
#include "editors/Unit2.h"

#include "vcl/placement.h"

TForm2* Form2 = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\UNIT2";
}

TForm2::TForm2(TComponent* Owner) : TRecordForm(Owner, "Unit2", CountryTable)
{
    Handler("FormCreate", &TForm2::FormCreate);
    Handler("FormClose", &TForm2::FormClose);
    Handler("Button1Click", &TForm2::Button1Click);
    Handler("Button2Click", &TForm2::Button2Click);
    Handler("Button3Click", &TForm2::Button3Click);
    Handler("Edit1Exit", &TForm2::Edit1Exit);
    Handler("Edit2Exit", &TForm2::Edit2Exit);
    Handler("Edit3Exit", &TForm2::Edit3Exit);
    Handler("Edit8Exit", &TForm2::Edit8Exit);
    Handler("Edit18Exit", &TForm2::Edit18Exit);
}

void TForm2::FormCreate(TObject*)
{
    ReadPlacement(this, PlacementKey);
    Button2->Enabled = false;
    Button3->Enabled = false;
    ComboBox1->Enabled = false;
    Panel1->Visible = false;
    TabControl1->Visible = false;
}

void TForm2::FormClose(TObject*, TCloseAction&) { WritePlacement(Form2, PlacementKey); }

void TForm2::Button1Click(TObject*)
{
    if (!LoadChosenFile())
        return;
    Button2->Enabled = true;
    Button3->Enabled = true;
    ComboBox1->Enabled = true;
    Panel1->Visible = true;
    FillList();
    TabControl1->Visible = true;
    // LastIndex may still name a record of the former file; at -1 the next pick or write skips
    // StoreShown.
    ComboBox1->ItemIndex = -1;
    LastIndex = ComboBox1->ItemIndex;
    ShowNoRecord();
}

void TForm2::Button2Click(TObject*)
{
    for (const TFieldDef& field : Table.Fields)
        Box(field)->Undo();
}

void TForm2::Button3Click(TObject*)
{
    // A box without an integer throws here, so WriteFile is not reached.
    if (LastIndex >= 0)
        StoreShown();
    // Set after StoreShown, which needs the old index, and before WriteFile, which shows this
    // record again.
    LastIndex = ComboBox1->ItemIndex;
    WriteFile();
}

void TForm2::Edit1Exit(TObject* Sender) { CheckEntry(Sender); }

void TForm2::Edit2Exit(TObject* Sender) { CheckEntry(Sender); }

void TForm2::Edit3Exit(TObject* Sender) { CheckEntry(Sender); }

void TForm2::Edit8Exit(TObject* Sender) { CheckEntry(Sender); }

void TForm2::Edit18Exit(TObject* Sender) { CheckEntry(Sender); }
