// One frame of the about box's scrolling credits (the background copied into the view, then
// 23 lines drawn, each with its shadow: 46 text draws) on the real form and its canvases,
// against two floors in the same run: the plain copy of the background into the view that the
// frame begins with, and that copy plus the same 46 draws of the same texts in the same font,
// colours and places, painted with one painter straight onto the view's bitmap.
#include "ratio.h"
#include "scratch.h"
#include "sharedforms/Aboutman.h"
#include "vcl/graphics.h"
#include "vcl/qtprivate.h"

#include <QPainter>

#include <cstdlib>
#include <vector>

namespace {

void BM_BackgroundCopy(benchmark::State& state)
{
    TCanvas* view = frmAboutMan->pbxView->Canvas;
    TCanvas* back = frmAboutMan->imgBack->Canvas;
    const int w = frmAboutMan->pbxView->Width, h = frmAboutMan->pbxView->Height;
    for (auto _ : state)
        StretchBlt(view->Handle, 0, 0, w, h, back->Handle, 0, 0, w, h, SRCCOPY);
}

void BM_BackgroundAndTextFloor(benchmark::State& state)
{
    TCanvas* view = frmAboutMan->pbxView->Canvas;
    QImage& image = view->Bitmap()->Image;
    const QImage& background = frmAboutMan->imgBack->Canvas->Bitmap()->Image;
    QFont font = ToQFont(*view->Font);
    font.setStyleStrategy(QFont::NoAntialias);
    const int ascent = QFontMetrics(font).ascent();
    const int pitch = std::abs(static_cast<int>(view->Font->Height)) + 4;
    std::vector<QString> lines;
    for (int i = 0; i < frmAboutMan->Memo1->Lines->Count; ++i)
        lines.push_back(QStr(frmAboutMan->Memo1->Lines->Strings[i]));
    for (auto _ : state) {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, background, 0, 0, image.width(), image.height());
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(font);
        const int top = frmAboutMan->ScrollOffset + ascent;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int y = pitch * static_cast<int>(i) + top;
            p.setPen(ToQColor(clGray));
            p.drawText(23, y + 3, lines[i]);
            p.setPen(ToQColor(clBlack));
            p.drawText(20, y, lines[i]);
        }
    }
}

void BM_AboutFrame(benchmark::State& state)
{
    for (auto _ : state)
        frmAboutMan->Timer1Timer(frmAboutMan->Timer1);
    state.counters["lines"] = static_cast<int>(frmAboutMan->Memo1->Lines->Count);
}

BENCHMARK(BM_BackgroundCopy)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BackgroundAndTextFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AboutFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The canvases are off-screen bitmaps; no display is needed to draw on them.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt wants a runtime folder even off-screen, and would make one of its own under /tmp and
    // leave it there: give it one of ours, removed at the end.
    const benchscratch::TScratchFolder runtime("bench_aboutbox");
    if (runtime.Path.empty())
        return 1;
    setenv("XDG_RUNTIME_DIR", runtime.Path.c_str(), 1);
    Application->Initialize();
    frmAboutMan = NewForm<TfrmAboutMan>(Application);
    const int status = benchratio::RunWithRatios(
        argc, argv,
        {{"about-box frame / background and text floor:", "BM_AboutFrame",
          "BM_BackgroundAndTextFloor"},
         {"about-box frame / background copy:", "BM_AboutFrame", "BM_BackgroundCopy"}});
    delete frmAboutMan;
    return status;
}
