// The general editor. The window is built from resources/Unit3.dfm; the constructor binds the
// controls and handlers the layout names and points the application's help file at the
// program's own; FormCreate restores the window's placement, FormClose stores it.
#pragma once

#include "vcl/forms.h"

class TForm3 : public TForm {
public:
    TButton* Button4;
    TButton* Button5;
    TButton* Button6;

    explicit TForm3(TComponent* Owner);

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void Button6Click(TObject* Sender);
};

extern TForm3* Form3;
