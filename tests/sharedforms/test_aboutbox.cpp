// The about box: its credits, its pictures, and the frames of its animation checked by their
// pixels against the background picture.
#include "sharedforms/Aboutman.h"
#include "tempconfig.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int ViewWidth = 300, ViewHeight = 200, Pitch = 19;

struct AboutBoxTest : ::testing::Test {
    TTempConfig config;
    TScriptedDialogs dialogs;
    TfrmAboutMan* box = nullptr;
    void SetUp() override { box = frmAboutMan = NewForm<TfrmAboutMan>(Application); }
    void TearDown() override
    {
        delete box;
        frmAboutMan = nullptr;
    }

    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            box->Timer1Timer(box->Timer1);
    }
    TColor View(int x, int y) const { return box->pbxView->Canvas->Pixel(x, y); }
    TColor Back(int x, int y) const { return box->imgBack->Canvas->Pixel(x, y); }
    // The first row of the view where a pixel of this colour stands, or -1.
    int FirstRowOf(TColor colour) const
    {
        for (int y = 0; y < ViewHeight; ++y)
            for (int x = 0; x < ViewWidth; ++x)
                if (View(x, y) == colour)
                    return y;
        return -1;
    }
    // The leftmost column where the colour stands within rows [from, to), or -1.
    int LeftmostColumnOf(TColor colour, int from, int to) const
    {
        for (int x = 0; x < ViewWidth; ++x)
            for (int y = std::max(0, from); y < std::min(to, ViewHeight); ++y)
                if (View(x, y) == colour)
                    return x;
        return -1;
    }
    bool RowsEqualBackground(int from, int to) const
    {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < ViewWidth; ++x)
                if (View(x, y) != Back(x, y))
                    return false;
        return true;
    }
};

TEST_F(AboutBoxTest, HoldsItsCreditsPicturesAndDrawingFont)
{
    EXPECT_EQ(box->Caption, "About...");
    EXPECT_EQ(box->Label1->Caption, "Ａｂｏｕｔ 情報");
    EXPECT_EQ(box->Button1->Caption, "OK");
    ASSERT_EQ(box->Memo1->Lines->Count, 23);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(box->Memo1->Lines->Strings[i], "") << i;
    EXPECT_EQ(box->Memo1->Lines->Strings[11], "           草原覇王記");
    EXPECT_EQ(box->Memo1->Lines->Strings[12], "       ～風の旗と銀の鷹Ⅳ～");
    EXPECT_EQ(box->Memo1->Lines->Strings[14], "           改造プログラム");
    EXPECT_EQ(box->Memo1->Lines->Strings[16], "            Version 1.00");
    for (int i : {18, 19, 20})
        EXPECT_NE(Trim(box->Memo1->Lines->Strings[i]), "") << i;
    EXPECT_EQ(box->imgBack->Width, 300);
    EXPECT_EQ(box->imgBack->Height, 200);
    EXPECT_FALSE(box->imgBack->Visible);
    EXPECT_EQ(box->Image2->Width, 32);
    EXPECT_EQ(box->Image2->Height, 32);

    EXPECT_EQ(box->ScrollOffset, 0);
    EXPECT_EQ(box->Timer1->Interval, 100);
    EXPECT_TRUE(box->Timer1->Enabled);
    TFont* font = box->pbxView->Canvas->Font;
    EXPECT_EQ(font->Name, "ＭＳ ゴシック");
    EXPECT_EQ(font->Size, 11);
    EXPECT_EQ(font->Height, -15);
    EXPECT_TRUE(TFontStyles(font->Style).Contains(fsItalic));
    EXPECT_EQ(box->pbxView->Canvas->Brush->Style, bsClear);
}

TEST_F(AboutBoxTest, AtOffsetZeroNothingIsDrawnInsideTheView)
{
    Ticks(1);
    EXPECT_TRUE(RowsEqualBackground(0, ViewHeight));
    EXPECT_EQ(box->ScrollOffset, -1);
}

TEST_F(AboutBoxTest, AfterKTicksTheFirstLinesShadowAndTextStandAtTheirRows)
{
    for (int k : {30, 100}) {
        delete box;
        box = frmAboutMan = NewForm<TfrmAboutMan>(Application);
        Ticks(k + 1); // the last tick draws the frame at offset -k
        const int textTop = Pitch * 11 - k, shadowTop = textTop + 3;
        // Above the first credit line the view is the background, untouched.
        EXPECT_TRUE(RowsEqualBackground(0, textTop)) << k;
        const int text = FirstRowOf(clBlack);
        const int shadow = FirstRowOf(clGray);
        EXPECT_GE(text, textTop) << k;
        EXPECT_LT(text, textTop + Pitch) << k;
        EXPECT_GE(shadow, shadowTop) << k;
        EXPECT_LT(shadow, shadowTop + Pitch) << k;
        // In the first line's rows: the text right of x = 20, its shadow 3 px further right.
        const int textLeft = LeftmostColumnOf(clBlack, textTop, textTop + Pitch);
        const int shadowLeft = LeftmostColumnOf(clGray, shadowTop, shadowTop + Pitch);
        EXPECT_GE(textLeft, 20) << k;
        EXPECT_EQ(shadowLeft - textLeft, 3) << k;
    }
}

TEST_F(AboutBoxTest, TheCycleHas438FramesAndStartsAgainAtZero)
{
    Ticks(437);
    EXPECT_EQ(box->ScrollOffset, -437);
    Ticks(1); // offset -437: the last line has left the top edge
    EXPECT_TRUE(RowsEqualBackground(0, ViewHeight));
    EXPECT_EQ(box->ScrollOffset, 0);
    Ticks(1);
    EXPECT_TRUE(RowsEqualBackground(0, ViewHeight));
    EXPECT_EQ(box->ScrollOffset, -1);
    // The second cycle draws as the first.
    Ticks(100);
    EXPECT_TRUE(RowsEqualBackground(0, Pitch * 11 - 100));
    EXPECT_GE(FirstRowOf(clBlack), Pitch * 11 - 100);
}

TEST_F(AboutBoxTest, EveryNewBoxStartsAtOffsetZero)
{
    Ticks(50);
    delete box;
    box = frmAboutMan = NewForm<TfrmAboutMan>(Application);
    EXPECT_EQ(box->ScrollOffset, 0);
}

TEST_F(AboutBoxTest, TheTimerDrivesTheCreditsWhileTheBoxIsUp)
{
    ShowForTest(box);
    for (int i = 0; i < 500 && box->ScrollOffset > -2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ProcessEvents();
    }
    EXPECT_LE(box->ScrollOffset, -2);
}

TEST_F(AboutBoxTest, OkAndTheCloseBoxEndTheModalBoxAndStoreItsPlacement)
{
    const char* const key = "SOFTWARE\\ZUB\\QFW95_E\\Aboutman";
    WhenModalForm([this](TForm* f) {
        f->Left = 70;
        f->Top = 80;
        UserClick(box->Button1);
    });
    EXPECT_EQ(box->ShowModal(), mrCancel);
    EXPECT_EQ(config.Placement(key), QRect(70, 80, box->Width, box->Height));
    WhenModalForm([](TForm* f) {
        f->Left = 90;
        f->Top = 60;
        UserCloseBox(f);
    });
    EXPECT_EQ(box->ShowModal(), mrCancel);
    EXPECT_EQ(config.Placement(key), QRect(90, 60, box->Width, box->Height));
}

// The OK has the focus from the start, marked, and Return on it closes the box.
TEST_F(AboutBoxTest, TheOkShowsTheFocusFromTheStartAndAnswersReturn)
{
    bool focused = false;
    WhenModalForm([&](TForm*) {
        focused = FocusShown(box->Button1);
        UserKey(tkReturn);
    });
    EXPECT_EQ(box->ShowModal(), mrCancel);
    EXPECT_TRUE(focused);
}

// Runs as test_aboutbox_scaled, at QT_SCALE_FACTOR=2: the credits are drawn in the screen's
// pixels. Drawn at 1 and enlarged, every 2 x 2 square of the view would be of one colour.
using ScaledAboutBoxTest = AboutBoxTest;

TEST_F(ScaledAboutBoxTest, TheCreditsAreDrawnInTheScreensPixels)
{
    ShowForTest(box);
    ASSERT_EQ(WidgetOf(box->pbxView)->devicePixelRatioF(), 2.0);
    Ticks(120); // the title lines stand in the middle of the view
    const QImage shown = WidgetOf(box->pbxView)->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(2 * ViewWidth, 2 * ViewHeight));
    int mixed = 0, inked = 0;
    for (int y = 0; y + 1 < shown.height(); y += 2)
        for (int x = 0; x + 1 < shown.width(); x += 2) {
            const QRgb c = shown.pixel(x, y);
            const bool text = qGray(c) < 40; // the black of the text
            inked += text;
            mixed += text && (shown.pixel(x + 1, y) != c || shown.pixel(x, y + 1) != c ||
                              shown.pixel(x + 1, y + 1) != c);
        }
    EXPECT_GT(inked, 200);
    EXPECT_GT(mixed, inked / 10)
        << "the text's squares are single-coloured: drawn at 1 and enlarged";
    // The logical pixels a test or the form reads are the same as at scale 1.
    EXPECT_EQ(box->pbxView->Canvas->Pixel(0, 0), box->imgBack->Canvas->Pixel(0, 0));
}

} // namespace
