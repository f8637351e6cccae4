// The general editor: one of the 202 generals of a save, nine one-byte values, and the
// "Ｍａｘにする" switch that sets the general's two proficiency bytes to 255 at a write. The
// window is built from resources/Unit3.dfm; TRecordForm (recordform.h) holds what it shares
// with the country editor, the general table (savefile/tables.h) gives every box its field,
// label and range. FormCreate restores the window's placement, FormClose stores it.
#pragma once

#include "editors/recordform.h"

class TForm3 : public TRecordForm {
public:
    TPanel* Panel2;
    TCheckBox* CheckBox1;
    TEdit* Edit1; // "年齢": bound to no field, disabled for the life of the window
    TEdit* Edit2;
    TEdit* Edit3;
    TEdit* Edit4;
    TEdit* Edit5;

    explicit TForm3(TComponent* Owner);

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    // The exit checks of Edit2 to Edit6 and of the troop grades Edit7 to Edit10.
    void Edit1Exit(TObject* Sender);
    void Edit7Exit(TObject* Sender);

    // Also the switch ticked while the shown general's proficiency bytes are not yet 255.
    bool Pending() const override;

private:
    // The proficiency switch of record index, a field of its own.
    TFieldRef SwitchOf(int32_t index) const;
};

extern TForm3* Form3;
