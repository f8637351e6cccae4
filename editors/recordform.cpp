#include "editors/recordform.h"

#include "rtl/codec.h"
#include "rtl/filenames.h"
#include "savefile/savefinder.h"
#include "savefile/savewrite.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"
#include "sharedforms/Aboutman.h"

namespace {

// The write's questions and messages as the editors' message boxes. Every question is a
// warning whose default does nothing.
class TEditorPrompts : public TWritePrompts {
public:
    bool AskYesNo(const AnsiString& text) override
    {
        return Application->MessageBox(text, "確認", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) ==
               IDYES;
    }
    TAnswer AskYesNoCancel(const AnsiString& text) override
    {
        switch (Application->MessageBox(text, "確認",
                                        MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3)) {
        case IDYES:
            return Yes;
        case IDNO:
            return No;
        default:
            return Cancel;
        }
    }
    void ShowMessage(const AnsiString& text) override { ::ShowMessage(text); }
    void ShowWarning(const AnsiString& text) override
    {
        Application->MessageBox(text, "確認", MB_OK | MB_ICONWARNING);
    }
    void ShowStop(const AnsiString& text) override
    {
        Application->MessageBox(text, "確認", MB_OK | MB_ICONSTOP);
    }
    void Wait(int ms) override { Application->Idle(ms); }
};

} // namespace

TRecordForm::TRecordForm(TComponent* Owner, const AnsiString& layout, const TTableDef& table)
    : TForm(Owner, layout),
      Table(table),
      FBoxes(table.Fields.size()),
      FFieldTexts(table.Fields.size())
{
    Bind(Panel1, "Panel1");
    Bind(ComboBox1, "ComboBox1");
    Bind(Button1, "Button1");
    Bind(Button2, "Button2");
    Bind(Button3, "Button3");
    Bind(Button4, "Button4");
    Bind(Button5, "Button5");
    Bind(Button6, "Button6");
    Bind(TabControl1, "TabControl1");
    Bind(StatusBar1, "StatusBar1");
    Bind(OpenDialog1, "OpenDialog1");
    for (size_t i = 0; i < FBoxes.size(); ++i)
        Bind(FBoxes[i], Table.Fields[i].Box);
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* label = dynamic_cast<TLabel*>(Components(i));
        if (!label || !label->FocusControl)
            continue;
        if (const TFieldDef* field = Table.FindBox(label->FocusControl->Name))
            label->Caption = field->Label;
    }
    ZubFileDump1 = std::make_unique<TZubFileDump>(nullptr);
    FRecords = std::make_unique<TSaveRecords>(*ZubFileDump1, std::vector<const TTableDef*>{&Table});
    ZubBackUpFile1 = std::make_unique<TZubBackUpFile>(nullptr);
    Handler("ComboBox1Change", &TRecordForm::ComboBox1Change);
    Handler("Button4Click", &TRecordForm::Button4Click);
    Handler("Button5Click", &TRecordForm::Button5Click);
    Handler("Button6Click", &TRecordForm::Button6Click);
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
    Application->HelpFile = ChangeFileExt(Application->ExeName, ".HLP");
}

TEdit* TRecordForm::Box(const TFieldDef& field) const
{
    return FBoxes.at(static_cast<size_t>(&field - Table.Fields.data()));
}

bool TRecordForm::Edited(const TFieldDef& field) const
{
    return Box(field)->Text() != FFieldTexts.at(static_cast<size_t>(&field - Table.Fields.data()));
}

bool TRecordForm::LoadChosenFile()
{
    // Asked before the dialog: nothing is chosen yet, and いいえ leaves the window untouched.
    if (Pending() &&
        Application->MessageBox(
            "書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？", "確認",
            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const AnsiString loaded = OpenDialog1->FileName;
    OpenDialog1->FileName = "";
    OpenDialog1->SidebarFolders = SaveFolderSearch();
    OpenDialog1->Execute();
    auto image = std::make_unique<TZubFileDump>(nullptr);
    image->FileName = OpenDialog1->FileName;
    const bool read = image->Load();
    // A shorter file would be grown with zeros by the first write of a field past its end.
    const TOutcome whole = read ? CheckLength(*image, Table) : TOutcome::Failure(image->ErrMsg);
    if (!whole.Ok) {
        OpenDialog1->FileName = loaded;
        ShowMessage(whole.Message);
        return false;
    }
    StatusBar1->Panels[0]->Text = OpenDialog1->FileName;
    // The next dialog opens where the saves are, this run and (kept with the placement) the next.
    OpenDialog1->InitialDir = ExtractFileDir(OpenDialog1->FileName);
    FRecords = std::make_unique<TSaveRecords>(*image, std::vector<const TTableDef*>{&Table});
    ZubFileDump1 = std::move(image);
    return true;
}

void TRecordForm::FillList()
{
    ComboBox1->Clear();
    for (int32_t i = 0; i < Table.Count; ++i)
        ComboBox1->Items->Add(DecodeCP932(ReadRecordName(*ZubFileDump1, Table, i)));
}

TFieldRef TRecordForm::FieldOf(int32_t index, const TFieldDef& field) const
{
    return {&Table, index, static_cast<int>(&field - Table.Fields.data())};
}

void TRecordForm::StoreShown()
{
    for (size_t i = 0; i < FBoxes.size(); ++i) {
        const TFieldDef& field = Table.Fields[i];
        if (!Edited(field))
            continue;
        FRecords->SetValue(FieldOf(LastIndex, field), StrToInt(FBoxes[i]->Text));
        // The field now holds what the box shows: typing its old value back is an edit.
        FFieldTexts[i] = FBoxes[i]->Text;
    }
}

void TRecordForm::ShowRecord(int32_t index)
{
    for (size_t i = 0; i < FBoxes.size(); ++i) {
        FFieldTexts[i] = IntToStr(FRecords->Value(FieldOf(index, Table.Fields[i])));
        FBoxes[i]->Text = FFieldTexts[i];
        FBoxes[i]->Enabled = true;
    }
}

void TRecordForm::ShowNoRecord()
{
    for (size_t i = 0; i < FBoxes.size(); ++i) {
        FFieldTexts[i] = "";
        FBoxes[i]->Text = "";
        FBoxes[i]->Enabled = false;
    }
}

void TRecordForm::WriteFile()
{
    TEditorPrompts prompts;
    const TWindowWrite done =
        WriteFromWindow(*FRecords, *ZubBackUpFile1, prompts, SaveLockTimeoutMs);
    // The boxes show the file as written, or as read for the merge: the other program's
    // values of this record too.
    if (done != TWindowWrite::NotWritten && LastIndex >= 0)
        ShowRecord(LastIndex);
    if (done == TWindowWrite::Written)
        ShowMessage("データを書き換えました。");
}

void TRecordForm::CheckEntry(TObject* Sender)
{
    auto* box = static_cast<TEdit*>(Sender);
    const TFieldDef* field = Table.FindBox(box->Name);
    if (!field)
        throw Exception(box->Name + " is checked as a box of no field");
    // The check refuses what the player types; a value the save holds is not that.
    if (!Edited(*field))
        return;
    const int32_t value = StrToInt(box->Text);
    if (value < field->Min || value > field->Max) {
        Application->MessageBox(RangeMessage(*field), "入力確認", MB_OK | MB_ICONINFORMATION);
        box->Text = "0";
    }
}

void TRecordForm::ComboBox1Change(TObject*)
{
    if (LastIndex >= 0) {
        try {
            StoreShown();
        } catch (...) {
            // The boxes still show record LastIndex; the list must name it too, or the next
            // change would store them into the entry picked now.
            ComboBox1->ItemIndex = LastIndex;
            throw;
        }
    }
    LastIndex = ComboBox1->ItemIndex;
    if (LastIndex < 0)
        ShowNoRecord();
    else
        ShowRecord(LastIndex);
}

void TRecordForm::Button4Click(TObject*) { Application->HelpContext(1); }

void TRecordForm::Button5Click(TObject*)
{
    const std::unique_ptr<TfrmAboutMan> about(NewForm<TfrmAboutMan>(this));
    frmAboutMan = about.get();
    frmAboutMan->ShowModal();
    frmAboutMan = nullptr; // the box goes with this scope
}

void TRecordForm::Button6Click(TObject*) { Close(); }

void TRecordForm::FormCloseQuery(TObject*, bool& CanClose)
{
    if (!Pending())
        return;
    CanClose = Application->MessageBox("書き込んでいない変更があります。書き込まずに閉じますか？",
                                       "確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool TRecordForm::Pending() const
{
    if (ZubFileDump1->Modified())
        return true;
    if (LastIndex < 0)
        return false;
    for (const TFieldDef& field : Table.Fields) {
        int32_t value = 0;
        if (Edited(field) && (!TryStrToInt(Box(field)->Text, value) ||
                              value != FRecords->Value(FieldOf(LastIndex, field))))
            return true;
    }
    return false;
}
