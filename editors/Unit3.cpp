/*
 * Runs the general window on the steps of TRecordForm, adding a switch that has no edit box.
 * Button1Click loads a save and turns the controls on; Button3Click puts the edited boxes and then
 * the ticked switch into Records before WriteFile. Pending counts the tick too, so closing or
 * loading another file asks about it.
 */
#include "editors/Unit3.h"

#include "savefile/zubfileio.h"
#include "vcl/placement.h"

TForm3* Form3 = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\UNIT3";
}

TForm3::TForm3(TComponent* Owner) : TRecordForm(Owner, "Unit3", GeneralTable)
{
    Bind(Panel2, "Panel2");
    Bind(CheckBox1, "CheckBox1");
    Bind(Edit1, "Edit1");
    Bind(Edit2, "Edit2");
    Bind(Edit3, "Edit3");
    Bind(Edit4, "Edit4");
    Bind(Edit5, "Edit5");
    Handler("FormCreate", &TForm3::FormCreate);
    Handler("FormClose", &TForm3::FormClose);
    Handler("Button1Click", &TForm3::Button1Click);
    Handler("Button2Click", &TForm3::Button2Click);
    Handler("Button3Click", &TForm3::Button3Click);
    Handler("Edit1Exit", &TForm3::Edit1Exit);
    Handler("Edit7Exit", &TForm3::Edit7Exit);
}

void TForm3::FormCreate(TObject*)
{
    ReadPlacement(this, PlacementKey);
    Edit1->Enabled = false;
    Button2->Enabled = false;
    Button3->Enabled = false;
    ComboBox1->Enabled = false;
    Panel1->Visible = false;
    Panel2->Visible = false;
    TabControl1->Visible = false;
}

void TForm3::FormClose(TObject*, TCloseAction&) { WritePlacement(Form3, PlacementKey); }

void TForm3::Button1Click(TObject*)
{
    if (!LoadChosenFile())
        return;
    Button2->Enabled = true;
    Button3->Enabled = true;
    ComboBox1->Enabled = true;
    Panel1->Visible = true;
    Panel2->Visible = true;
    FillList();
    TabControl1->Visible = true;
    ComboBox1->ItemIndex = -1;
    LastIndex = ComboBox1->ItemIndex;
    ShowNoRecord();
}

// Only the four boxes of loyalty, merit, politics and battle take back their last edit.
void TForm3::Button2Click(TObject*)
{
    Edit2->Undo();
    Edit3->Undo();
    Edit4->Undo();
    Edit5->Undo();
}

void TForm3::Button3Click(TObject*)
{
    if (LastIndex >= 0)
        StoreShown();
    // A list pick does not apply the tick: with it set, picking record 5, then 8, then writing
    // changes the switch of 8 alone. It must run before WriteFile, which applies the change set of
    // Records.
    if (CheckBox1->Checked && LastIndex >= 0)
        Records().SetValue(SwitchOf(LastIndex), TSaveRecords::SwitchMax(Table));
    LastIndex = ComboBox1->ItemIndex;
    WriteFile();
}

bool TForm3::Pending() const
{
    if (TRecordForm::Pending())
        return true;
    // A record already at SwitchMax has nothing to lose, so a tick alone does not make it pending.
    return CheckBox1->Checked && LastIndex >= 0 &&
           Records().Value(SwitchOf(LastIndex)) != TSaveRecords::SwitchMax(Table);
}

TFieldRef TForm3::SwitchOf(int32_t index) const
{
    // The switch takes the index just past the table's rows: nine rows use 0 to 8, so it is 9 and
    // meets no box's field.
    return {&Table, index, static_cast<int>(Table.Fields.size())};
}

void TForm3::Edit1Exit(TObject* Sender) { CheckEntry(Sender); }

void TForm3::Edit7Exit(TObject* Sender) { CheckEntry(Sender); }
