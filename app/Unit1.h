// The main menu: the user picks the kind of data (RadioGroup1) and opens its editor modally
// with "次の画面へ"; the editor is destroyed when it closes, so every opening starts with
// nothing loaded. "終了" asks before closing; closing the main window ends the program.
#pragma once

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TForm1 : public TForm {
public:
    TRadioGroup* RadioGroup1;
    TButton* Button1;
    TButton* Button2;

    explicit TForm1(TComponent* Owner);

    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormCreate(TObject* Sender);
};

extern TForm1* Form1;
