// What the country editor (TForm2) and the general editor (TForm3) share. Each window edits
// one table of a save (savefile/tables.h): a list of the records' names, one edit box per
// table row, and the buttons to read, undo, write and go back. The rows drive everything that
// touches a field, so no offset or range is written twice:
//
//   open dialog -> asked first when Pending -> a fresh save image, Load, CheckLength ->
//                  ZubFileDump1 -> list of names, no record picked, the boxes blank and off
//   list pick   -> store the edited boxes into record LastIndex -> show the picked record
//   write       -> store the edited boxes -> the save road (savefile/README.md, "The road")
//                  -> the shown record shown again from the file as written
//   close       -> asked first when Pending: the image or the shown boxes hold what no file has
//
// A box the player has not edited (its text is the one the window put there from its field)
// is neither checked on leaving nor stored: a value the game stored outside a box's range is
// kept as it is until the player types over it.
//
// A chosen file becomes ZubFileDump1 only once it has loaded and is long enough for the
// table; until then the window, its status bar and the image stay on the file they had, so
// a write never puts one file's data under another file's name. The forms keep their
// handlers by their own names and call the steps below in their own order.
#pragma once

#include "savefile/records.h"
#include "savefile/saveroad.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

#include <cstdint>
#include <memory>
#include <vector>

class TRecordForm : public TForm {
public:
    TPanel* Panel1;
    TComboBox* ComboBox1;
    TButton* Button1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TButton* Button5;
    TButton* Button6;
    TTabControl* TabControl1;
    TStatusBar* StatusBar1;
    TOpenDialog* OpenDialog1;
    std::unique_ptr<TZubFileDump> ZubFileDump1;
    std::unique_ptr<TZubBackUpFile> ZubBackUpFile1;

    // How long a write waits for another writer of the save.
    int SaveLockTimeoutMs = DefaultSaveLockTimeoutMs;
    // The record whose values the boxes show and into which they are stored; -1 for none.
    int32_t LastIndex = -1;
    const TTableDef& Table;

    // The edit box of a row of Table.
    TEdit* Box(const TFieldDef& field) const;
    // The fields of ZubFileDump1, whose change set a write applies.
    TSaveRecords& Records() const { return *FRecords; }
    // The field of record index shown in the box of row field.
    TFieldRef FieldOf(int32_t index, const TFieldDef& field) const;

    // The handlers that are the same in both windows.
    void ComboBox1Change(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    // Asks before a close would lose what Pending finds; nothing is asked when nothing is.
    void FormCloseQuery(TObject* Sender, bool& CanClose);

    // Whether something would be lost with the window or a load: a byte of the image differs
    // from the file as last loaded or written, or an edited box of the shown record from its
    // field (a box whose text is no integer differs; " 07" and 7 do not).
    virtual bool Pending() const;
    // Whether the player has changed the box's text from the one the window last put there
    // from its field (shown, or stored); typed back or taken back by an undo, it is unedited.
    bool Edited(const TFieldDef& field) const;

protected:
    // Builds the window from its layout, binds one box to each row of the table and gives
    // each box's label the row's text.
    TRecordForm(TComponent* Owner, const AnsiString& layout, const TTableDef& table);

    // Runs the open dialog and loads the chosen file; false, with the reason shown, when it
    // cannot be loaded or is too short for the table. Asks first when Pending: answered いいえ,
    // no dialog runs and the window stays as it was.
    bool LoadChosenFile();
    // Empties the list and adds every record's name, decoded for the screen.
    void FillList();
    // Writes every edited box into record LastIndex, in row order; a box that holds no
    // integer ends it with the conversion error, the boxes before it already stored.
    void StoreShown();
    void ShowRecord(int32_t index);
    // The boxes blank and disabled while they belong to no record, so that they never show
    // values of another record or another save.
    void ShowNoRecord();
    // Writes the image on the save road (savefile/README.md, "The road"). A question answered
    // no writes nothing and keeps every box and stored value.
    void WriteFile();
    // The exit check of an edited box: its row's range.
    void CheckEntry(TObject* Sender);

private:
    std::vector<TEdit*> FBoxes; // one per row of Table, in row order
    // The text each box was given from its field (by a show or a store); blank for none.
    std::vector<AnsiString> FFieldTexts;
    std::unique_ptr<TSaveRecords> FRecords;
};
