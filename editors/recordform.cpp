#include "editors/recordform.h"

#include "sharedforms/Aboutman.h"
#include "rtl/codec.h"
#include "rtl/filenames.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"

namespace {

// A warning that the player answers yes or no, いいえ the default: nothing happens unless he
// says so.
bool Confirm(const AnsiString& question)
{
    return Application->MessageBox(question, "確認", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

} // namespace

TRecordForm::TRecordForm(TComponent* Owner, const AnsiString& layout, const TTableDef& table)
    : TForm(Owner, layout), Table(table), FBoxes(table.Fields.size()), FFieldTexts(table.Fields.size())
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
    ZubFileDump1 = new TZubFileDump(this);
    ZubBackUpFile1 = new TZubBackUpFile(this);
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
    if (Pending() && Application->MessageBox("書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？",
                                             "確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    const AnsiString loaded = OpenDialog1->FileName;
    OpenDialog1->FileName = "";
    OpenDialog1->Execute();
    auto* image = new TZubFileDump(this);
    image->FileName = OpenDialog1->FileName;
    const bool read = image->Load();
    // A shorter file would be grown with zeros by the first write of a field past its end.
    const AnsiString error = read ? CheckLength(*image, Table) : image->ErrMsg;
    if (!read || !error.empty()) {
        delete image;
        OpenDialog1->FileName = loaded;
        ShowMessage(error);
        return false;
    }
    StatusBar1->Panels[0]->Text = OpenDialog1->FileName;
    // The next dialog opens where the saves are, this run and (kept with the placement) the next.
    OpenDialog1->InitialDir = ExtractFileDir(OpenDialog1->FileName);
    delete ZubFileDump1;
    ZubFileDump1 = image;
    return true;
}

void TRecordForm::FillList()
{
    ComboBox1->Clear();
    for (int32_t i = 0; i < Table.Count; ++i)
        ComboBox1->Items->Add(DecodeCP932(ReadRecordName(*ZubFileDump1, Table, i)));
}

void TRecordForm::StoreShown()
{
    ZubFileDump1->Offset = Table.RecordBase(LastIndex);
    for (size_t i = 0; i < FBoxes.size(); ++i) {
        const TFieldDef& field = Table.Fields[i];
        if (!Edited(field))
            continue;
        WriteField(*ZubFileDump1, field, StrToInt(FBoxes[i]->Text));
        // The field now holds what the box shows: typing its old value back is an edit.
        FFieldTexts[i] = FBoxes[i]->Text;
    }
}

void TRecordForm::ShowRecord(int32_t index)
{
    ZubFileDump1->Offset = Table.RecordBase(index);
    for (size_t i = 0; i < FBoxes.size(); ++i) {
        FFieldTexts[i] = IntToStr(ReadField(*ZubFileDump1, Table.Fields[i]));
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
    const AnsiString name = ZubFileDump1->FileName;
    ZubBackUpFile1->OrgFileName = Trim(OpenDialog1->FileName);
    ZubBackUpFile1->BackUpFileName = "";
    TSaveSteps steps;
    steps.Pause = [](int) { Application->Idle(TFileLock::PollIntervalMs); };
    steps.OverwriteChanged = [&name] { return Confirm(SaveChangedText(name)); };
    // The history reaches further back than the .BAK; when it cannot be written the player
    // hears why, and the write goes on.
    steps.KeepVersion = [&name](int savedFd, AnsiString&) {
        const AnsiString kept = KeepVersion(name, savedFd);
        if (!kept.empty())
            Application->MessageBox(kept, "確認", MB_OK | MB_ICONWARNING);
        return true;
    };
    steps.BackUp = ZubBackUpFile1;
    steps.WriteWithoutBackup = [](const AnsiString& error) {
        ShowMessage(error);
        return Confirm(SaveNoBackUpQuestion);
    };
    TSaveResult result;
    AnsiString message;
    {
        // The lock lasts to the end of the write; the closing box is shown without it.
        TSaveRoad road;
        result = road.Save(*ZubFileDump1, steps);
        message = road.ErrMsg;
    }
    switch (result) {
    case TSaveResult::Written:
        ShowMessage("データを書き換えました。");
        break;
    case TSaveResult::Busy:
        Application->MessageBox(message, "確認", MB_OK | MB_ICONWARNING);
        break;
    case TSaveResult::Declined:
        break;
    case TSaveResult::Failed:
        ShowMessage(message);
        break;
    }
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

void TRecordForm::Button4Click(TObject*)
{
    Application->HelpContext(1);
}

void TRecordForm::Button5Click(TObject*)
{
    frmAboutMan = NewForm<TfrmAboutMan>(this);
    frmAboutMan->ShowModal();
    delete frmAboutMan;
}

void TRecordForm::Button6Click(TObject*)
{
    Close();
}

void TRecordForm::FormCloseQuery(TObject*, bool& CanClose)
{
    if (!Pending())
        return;
    CanClose = Application->MessageBox("書き込んでいない変更があります。書き込まずに閉じますか？", "確認",
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool TRecordForm::Pending() const
{
    if (ZubFileDump1->Modified())
        return true;
    if (LastIndex < 0)
        return false;
    ZubFileDump1->Offset = Table.RecordBase(LastIndex);
    for (const TFieldDef& field : Table.Fields) {
        int32_t value = 0;
        if (Edited(field) && (!TryStrToInt(Box(field)->Text, value) || value != ReadField(*ZubFileDump1, field)))
            return true;
    }
    return false;
}
