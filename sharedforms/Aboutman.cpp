/*
 * Animates scrolling credits and keeps the window's placement from one showing to the next. The
 * constructor ties controls and handlers to their names; FormCreate restores the placement,
 * prepares the canvas font and only then starts the timer. Each tick redraws the whole frame, and
 * closing stores the placement under the key it was read from.
 */
#include "sharedforms/Aboutman.h"

#include "vcl/placement.h"

#include <cstdlib>

TfrmAboutMan* frmAboutMan = nullptr;

namespace {
const char* const PlacementKey = "SOFTWARE\\ZUB\\QFW95_E\\Aboutman";
}

TfrmAboutMan::TfrmAboutMan(TComponent* Owner) : TForm(Owner, "Aboutman")
{
    Bind(Panel1, "Panel1");
    Bind(Button1, "Button1");
    Bind(imgBack, "imgBack");
    Bind(Image2, "Image2");
    Bind(Label1, "Label1");
    Bind(Timer1, "Timer1");
    Bind(Memo1, "Memo1");
    Bind(pbxView, "pbxView");
    Handler("FormCreate", &TfrmAboutMan::FormCreate);
    Handler("Timer1Timer", &TfrmAboutMan::Timer1Timer);
    Handler("Button1Click", &TfrmAboutMan::Button1Click);
    Handler("FormClose", &TfrmAboutMan::FormClose);
}

void TfrmAboutMan::FormCreate(TObject*)
{
    ReadPlacement(this, PlacementKey);
    ScrollOffset = 0;
    pbxView->Canvas->Font->Name = Memo1->Font->Name;
    pbxView->Canvas->Font->Size = Memo1->Font->Size;
    pbxView->Canvas->Font->Style = pbxView->Canvas->Font->Style << fsItalic;
    pbxView->Canvas->Brush->Style = bsClear;
    Timer1->Interval = 100;
    Timer1->Enabled = true;
}

void TfrmAboutMan::Timer1Timer(TObject*)
{
    SetBkMode(pbxView->Canvas->Handle, OPAQUE);
    const TRect r = Rect(0, 0, pbxView->Width, pbxView->Height);
    // Paints over the previous tick's text, which would otherwise smear as it moves. Both
    // rectangles are equal, so nothing is scaled.
    StretchBlt(pbxView->Canvas->Handle, r.Left, r.Top, r.Right, r.Bottom, imgBack->Canvas->Handle,
               r.Left, r.Top, r.Right, r.Bottom, SRCCOPY);
    // Leaves the letters' background unfilled, so the black text does not blot out its shadow.
    SetBkMode(pbxView->Canvas->Handle, TRANSPARENT);
    // A font height can be negative, hence abs: -12 gives a pitch of 16.
    const int pitch = std::abs(static_cast<int>(pbxView->Canvas->Font->Height)) + 4;
    for (int i = 0; i < Memo1->Lines->Count; i++) {
        pbxView->Canvas->Font->Color = clGray;
        pbxView->Canvas->TextOut(23, pitch * i + ScrollOffset + 3, Memo1->Lines->Strings[i]);
        pbxView->Canvas->Font->Color = clBlack;
        pbxView->Canvas->TextOut(20, pitch * i + ScrollOffset, Memo1->Lines->Strings[i]);
    }
    ScrollOffset--;
    // With 10 lines at pitch 16, offset -160 is still drawn and -161 becomes 0.
    if (ScrollOffset < -(Memo1->Lines->Count * pitch))
        ScrollOffset = 0;
}

void TfrmAboutMan::Button1Click(TObject*) { Close(); }

void TfrmAboutMan::FormClose(TObject*, TCloseAction&) { WritePlacement(frmAboutMan, PlacementKey); }
