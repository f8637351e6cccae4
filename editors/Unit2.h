// The country editor: one of the 42 countries of a save, its 47 values in five columns of
// boxes. The window is built from resources/Unit2.dfm; TRecordForm (recordform.h) holds what it
// shares with the general editor, the country table (savefile/tables.h) gives every box its
// field, width, label and range. FormCreate restores the window's placement, FormClose stores
// it.
#pragma once

#include "editors/recordform.h"

class TForm2 : public TRecordForm {
public:
    explicit TForm2(TComponent* Owner);

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void Button3Click(TObject* Sender);
    // The exit checks, each for the boxes of one range.
    void Edit1Exit(TObject* Sender);
    void Edit2Exit(TObject* Sender);
    void Edit3Exit(TObject* Sender);
    void Edit8Exit(TObject* Sender);
    void Edit18Exit(TObject* Sender);
};

extern TForm2* Form2;
