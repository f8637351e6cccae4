// The about box. Its credits (the lines of the hidden Memo1) scroll upward over the hidden
// background picture imgBack: every 100 ms tick copies the background onto pbxView's
// off-screen canvas, draws each line's grey shadow 3 px right of and below it and then the
// line in black, pitch (font height + 4) apart, shifted up by ScrollOffset; the view then
// repaints the finished frame. ScrollOffset falls by 1 a tick and starts again at 0 once the
// last line has left the top edge.
#pragma once

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

#include <cstdint>

class TfrmAboutMan : public TForm {
public:
    TPanel* Panel1;
    TButton* Button1;
    TImage* imgBack;
    TImage* Image2;
    TLabel* Label1;
    TTimer* Timer1;
    TMemo* Memo1;
    TImage* pbxView;

    explicit TfrmAboutMan(TComponent* Owner);

    void FormCreate(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button1Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    int32_t ScrollOffset = 0;
};

extern TfrmAboutMan* frmAboutMan;
