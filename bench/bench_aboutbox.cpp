// One frame of the about box's scrolling credits (the background copied into the view, then
// 23 lines drawn, each with its shadow: 46 text draws) against the plain copy of the background
// into the view that the frame begins with, in the same run, on the real form and its canvases.
#include "sharedforms/Aboutman.h"
#include "ratio.h"
#include "vcl/graphics.h"

#include <cstdlib>

namespace {

void BM_BackgroundCopy(benchmark::State& state)
{
    TCanvas* view = frmAboutMan->pbxView->Canvas;
    TCanvas* back = frmAboutMan->imgBack->Canvas;
    const int w = frmAboutMan->pbxView->Width, h = frmAboutMan->pbxView->Height;
    for (auto _ : state)
        StretchBlt(view->Handle, 0, 0, w, h, back->Handle, 0, 0, w, h, SRCCOPY);
}

void BM_AboutFrame(benchmark::State& state)
{
    for (auto _ : state)
        frmAboutMan->Timer1Timer(frmAboutMan->Timer1);
    state.counters["lines"] = static_cast<int>(frmAboutMan->Memo1->Lines->Count);
}

BENCHMARK(BM_BackgroundCopy);
BENCHMARK(BM_AboutFrame);

} // namespace

int main(int argc, char** argv)
{
    // The canvases are off-screen bitmaps; no display is needed to draw on them.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    frmAboutMan = NewForm<TfrmAboutMan>(Application);
    const int status = benchratio::RunWithRatios(
        argc, argv, {{"about-box frame / background copy:", "BM_AboutFrame", "BM_BackgroundCopy"}});
    delete frmAboutMan;
    return status;
}
