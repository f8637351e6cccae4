// Window geometry as the class library has it (Left/Top place the frame, Width/Height are
// the outer size), and the font substitution of the original's Japanese faces. The frame
// margins are whatever the platform reports once the window is shown; nothing here assumes
// their size.
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Checks window geometry and fonts against what Qt reports. Each GeometryTest case builds a form
// from a named layout, sets its place and size while it is still hidden, shows it, and compares
// the form's properties with Qt's frame rectangle. The order matters, because the frame's margins
// are known only once the window is up. The Fonts cases need no form and compare font values and
// palettes directly.
class TLayoutForm : public TForm {
public:
    TLayoutForm(TComponent* Owner, const AnsiString& layout) : TForm(Owner, layout)
    {
        // A layout that names a handler the form has not registered is refused, so the names used
        // by TestForm are registered here; DialogForm is made without any.
        if (layout == "TestForm") {
            Handler("FormCreate", &TLayoutForm::Ignore);
            Handler("FormClose", &TLayoutForm::IgnoreClose);
            Handler("ComboBox1Change", &TLayoutForm::Ignore);
            Handler("Edit1Exit", &TLayoutForm::Ignore);
            Handler("Button1Click", &TLayoutForm::Ignore);
        }
    }
    void Ignore(TObject*) {}
    void IgnoreClose(TObject*, TCloseAction&) {}
};

// TearDown deletes the form before the members are destroyed, so dialogs outlives it. A test that
// stops before making its form deletes a null pointer, which does nothing.
struct GeometryTest : ::testing::Test {
    TScriptedDialogs dialogs;
    TLayoutForm* form = nullptr;
    void TearDown() override { delete form; }
    QRect Frame() const { return WidgetOf(form)->frameGeometry(); }
};

TEST_F(GeometryTest, LeftTopPlaceTheFrameAndWidthHeightAreTheOuterSize)
{
    form = NewForm<TLayoutForm>(Application, "TestForm");
    form->SetBounds(120, 70, 293, 202);
    ShowForTest(form);
    EXPECT_EQ(Frame(), QRect(120, 70, 293, 202));
    EXPECT_EQ(form->Left, 120);
    EXPECT_EQ(form->Top, 70);
    EXPECT_EQ(form->Width, 293);
    EXPECT_EQ(form->Height, 202);
    // The client width is Qt's inner width: 293 less the left and right margins.
    EXPECT_EQ(form->ClientWidth, WidgetOf(form)->width());

    // Changes to a shown window must keep the outer meaning too: only width and top move, while
    // 120 and 202 stay.
    form->Width = 350;
    form->Top = 90;
    EXPECT_EQ(Frame(), QRect(120, 90, 350, 202));
}

TEST_F(GeometryTest, PositionsOffTheScreenOrNegativeAreUsedUnchanged)
{
    form = NewForm<TLayoutForm>(Application, "TestForm");
    form->SetBounds(-40, -25, 300, 200);
    ShowForTest(form);
    EXPECT_EQ(Frame().topLeft(), QPoint(-40, -25));
    EXPECT_EQ(form->Left, -40);
    EXPECT_EQ(form->Top, -25);
}

TEST_F(GeometryTest, ScreenCenterCentresTheOuterRectangleAtTheFirstShowAndThenIsDesigned)
{
    form = NewForm<TLayoutForm>(Application, "TestForm");
    form->Position = poScreenCenter;
    form->Width = 293;
    form->Height = 202;
    ShowForTest(form);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The halves are whole numbers: on a screen 1280 wide, (1280 - 293) / 2 gives 493.
    EXPECT_EQ(Frame(), QRect((screen.width() - 293) / 2, (screen.height() - 202) / 2, 293, 202));
    EXPECT_EQ(form->Position, poDesigned);
}

TEST_F(GeometryTest, AWindowLargerThanTheScreenIsCentredAtZero)
{
    form = NewForm<TLayoutForm>(Application, "TestForm");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    form->Position = poScreenCenter;
    form->Width = screen.width() + 100;
    form->Height = screen.height() + 100;
    ShowForTest(form);
    // Plain centring would give (w - (w + 100)) / 2 = -50 on both axes; the place is held at zero
    // instead.
    EXPECT_EQ(Frame().topLeft(), QPoint(0, 0));
}

TEST_F(GeometryTest, ADialogGivenByItsClientAreaKeepsThatClientSizeFixed)
{
    form = NewForm<TLayoutForm>(Application, "DialogForm");
    ShowForTest(form);
    QWidget* w = WidgetOf(form);
    EXPECT_EQ(w->size(), QSize(344, 302));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(form->Width, Frame().width());
    EXPECT_EQ(form->Height, Frame().height());
}

TEST_F(GeometryTest, ADialogsStoredOuterSizeIsRestored)
{
    form = NewForm<TLayoutForm>(Application, "DialogForm");
    form->Position = poDesigned;
    form->SetBounds(30, 40, 360, 330);
    ShowForTest(form);
    EXPECT_EQ(Frame(), QRect(30, 40, 360, 330));
}

TEST(Fonts, TheOriginalsJapaneseFacesAreDrawnInTheirMetricTwins)
{
    const struct {
        const char* name;
        const char* family;
    } cases[] = {
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"ＭＳ ゴシック", "IPAGothic"},
        {"MS PGothic", "IPAPGothic"},
        {"MS Gothic", "IPAGothic"},
    };
    // Qt needs its application object before any font can be looked up.
    QtApplication();
    for (const auto& c : cases) {
        TFont font;
        font.Name = c.name;
        // A negative height is the character height in pixels, hence the pixel size 15 below.
        font.Height = -15;
        const QFontInfo info(ToQFont(font));
        EXPECT_EQ(info.family().toStdString(), c.family) << c.name;
        EXPECT_EQ(info.pixelSize(), 15) << c.name;
    }
}

TEST(Fonts, AFontsColourLeavesADisabledControlGreyed)
{
    TButton button(nullptr);
    button.Font->Color = clBlack;
    const QPalette p = WidgetOf(&button)->palette();
    EXPECT_EQ(p.color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
    EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::black));
}

TEST(Fonts, SizeInPointsRoundsAsTheClassLibraryDoes)
{
    TFont font;
    // The numbers fit 96 pixels per inch: 15 * 72 / 96 = 11.25 rounds to 11, and back 11 * 96 / 72
    // = 14.67 rounds to 15.
    font.Height = -15;
    EXPECT_EQ(font.Size, 11);
    font.Size = 11;
    EXPECT_EQ(font.Height, -15);
    font.Height = -12;
    EXPECT_EQ(font.Size, 9);
}

} // namespace
