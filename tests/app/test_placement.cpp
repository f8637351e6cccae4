// Window placement memory: what each kind of stored key gives the window at its first show,
// and what a close stores, the open dialog's folder included.
#include "app/Unit1.h"
#include "editors/Unit2.h"
#include "rtl/registry.h"
#include "sharedforms/Aboutman.h"
#include "tempconfig.h"
#include "vcl/placement.h"
#include "vcl/qtprivate.h"
#include "vcl/testing.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

const char* const Unit1Key = "SOFTWARE\\ZUB\\QFW95_E\\UNIT1";

QString Dword(const char* name, int32_t v)
{
    return QString::asprintf("\"%s\"=dword:%08x\r\n", name, static_cast<uint32_t>(v));
}

struct PlacementTest : ::testing::Test {
    TTempConfig config;
    TScriptedDialogs dialogs;
    void SetUp() override
    {
        ResetApplication();
        Application->Initialize();
    }
    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
        ResetApplication();
    }
    // The main menu's outer rectangle at its first show.
    QRect Show()
    {
        Application->CreateForm(Form1);
        ShowForTest(Form1);
        return WidgetOf(Form1)->frameGeometry();
    }
    static QRect Centred(int w, int h)
    {
        const QRect s = QGuiApplication::primaryScreen()->geometry();
        return QRect(std::max(0, (s.width() - w) / 2), std::max(0, (s.height() - h) / 2), w, h);
    }
};

TEST_F(PlacementTest, WhatAStoredKeyGivesTheWindowAtItsFirstShow)
{
    const struct {
        const char* what;
        QString values; // nullptr-like empty: no key at all
        QRect expected;
    } cases[] = {
        {"no key", QString(), Centred(293, 202)},
        {"all four values",
         Dword("Top", 40) + Dword("Left", 50) + Dword("Width", 400) + Dword("Height", 300),
         QRect(50, 40, 400, 300)},
        // Top and Left were applied, then the centring of the first show replaced them.
        {"no Height", Dword("Top", 40) + Dword("Left", 50) + Dword("Width", 400),
         Centred(400, 202)},
        {"Height as a string",
         Dword("Top", 40) + Dword("Left", 50) + Dword("Width", 400) + "\"Height\"=\"300\"\r\n",
         Centred(400, 202)},
        {"no Top", Dword("Left", 50) + Dword("Width", 400) + Dword("Height", 300),
         Centred(293, 202)},
        // A title bar still partly on the screen can be dragged back: the stored place stands.
        {"partly off the screen",
         Dword("Top", -10) + Dword("Left", -60) + Dword("Width", 293) + Dword("Height", 202),
         QRect(-60, -10, 293, 202)},
        // One wholly outside every screen could not be reached: centred, with its stored size.
        {"title bar above the screen",
         Dword("Top", -30) + Dword("Left", 10) + Dword("Width", 293) + Dword("Height", 202),
         Centred(293, 202)},
        {"wholly off the screen",
         Dword("Top", 5000) + Dword("Left", 9000) + Dword("Width", 400) + Dword("Height", 300),
         Centred(400, 300)},
    };
    for (const auto& c : cases) {
        if (!c.values.isEmpty())
            config.WriteKey(Unit1Key, c.values.toStdString());
        EXPECT_EQ(Show(), c.expected) << c.what;
        EXPECT_TRUE(dialogs.Boxes.empty()) << c.what;
        delete Form1;
        Form1 = nullptr;
        std::filesystem::remove(config.Store());
    }
}

// What a stored rectangle becomes at a scale, on screens of a size: the player's own 1920 x 1080
// screen seen at 100, 150 and 200 percent (1920 x 1080, 1280 x 720 and 960 x 540 of the
// layer's pixels), a smaller one, and two side by side.
TEST(PlaceStored, AStoredRectangleOnTheScreenOfNow)
{
    const auto r = [](int x, int y, int w, int h) { return Rect(x, y, x + w, y + h); };
    const std::vector<TRect> fullHd{r(0, 0, 1920, 1080)}, at150{r(0, 0, 1280, 720)},
        at200{r(0, 0, 960, 540)}, small200{r(0, 0, 640, 360)},
        twoScreens{r(0, 0, 1920, 1080), r(1920, 0, 1280, 1024)};
    const struct {
        const char* what;
        int storedScale, scale;
        std::vector<TRect> screens;
        TRect stored;
        TStoredPlace place;
        TRect shown;
    } cases[] = {
        // The player's main menu: at the bottom right of the screen at 100, whole at 200 at the
        // same point of the screen.
        {"100 -> 200, the menu at the bottom right", 100, 200, at200, r(1627, 878, 293, 202),
         TStoredPlace::Fitted, r(667, 338, 293, 202)},
        {"100 -> 200, at the same point of the screen", 100, 200, at200, r(814, 456, 291, 190),
         TStoredPlace::Fitted, r(407, 228, 291, 190)},
        {"100 -> 150, the editor brought onto the screen", 100, 150, at150, r(1000, 600, 842, 473),
         TStoredPlace::Fitted, r(438, 247, 842, 473)},
        {"200 -> 100, at the same point of the screen", 200, 100, fullHd, r(400, 200, 293, 202),
         TStoredPlace::Fitted, r(800, 400, 293, 202)},
        {"200 -> 100, partly off the screen, brought on", 200, 100, fullHd, r(-30, 500, 842, 473),
         TStoredPlace::Fitted, r(0, 607, 842, 473)},
        {"100 -> 200, larger than the screen: cut to it", 100, 200, small200, r(100, 50, 842, 473),
         TStoredPlace::Fitted, r(0, 0, 640, 360)},
        // At the same scale the place stands as it is today, partly off the screen included.
        {"same scale, on the screen", 100, 100, fullHd, r(972, 281, 293, 202),
         TStoredPlace::AsStored, r(972, 281, 293, 202)},
        {"same scale, partly off the screen", 200, 200, at200, r(800, 450, 293, 202),
         TStoredPlace::AsStored, r(800, 450, 293, 202)},
        {"same scale, on the second screen", 100, 100, twoScreens, r(2000, 700, 842, 473),
         TStoredPlace::AsStored, r(2000, 700, 842, 473)},
        {"same scale, the title bar above every screen", 100, 100, fullHd, r(10, -30, 293, 202),
         TStoredPlace::Centred, r(10, -30, 293, 202)},
        // A scale no desktop has is a damaged store, read as the scale of now.
        {"stored at 0 percent", 0, 100, fullHd, r(-60, -10, 293, 202), TStoredPlace::AsStored,
         r(-60, -10, 293, 202)},
        {"stored at 10000000 percent", 10000000, 200, at200, r(10, -30, 293, 202),
         TStoredPlace::Centred, r(10, -30, 293, 202)},
        // ...but a window larger than the screen it is on no longer fits there.
        {"same scale, larger than the screen", 100, 100, fullHd, r(-5, 10, 2000, 1200),
         TStoredPlace::Fitted, r(0, 0, 1920, 1080)},
        {"same scale, larger than the second screen", 100, 100, twoScreens, r(2500, 0, 900, 1100),
         TStoredPlace::Fitted, r(2300, 0, 900, 1024)},
    };
    for (const auto& c : cases) {
        TRect outer = c.stored;
        EXPECT_EQ(PlaceStored(outer, c.storedScale, c.scale, c.screens), c.place) << c.what;
        EXPECT_EQ(
            QRect(QPoint(outer.Left, outer.Top), QPoint(outer.Right - 1, outer.Bottom - 1)),
            QRect(QPoint(c.shown.Left, c.shown.Top), QPoint(c.shown.Right - 1, c.shown.Bottom - 1)))
            << c.what;
    }
}

TEST_F(PlacementTest, ACorruptStoreGivesTheDesignPlacementAndAfterTheCloseOnlyWhatWasWritten)
{
    config.WriteRaw("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                    std::string(Unit1Key) + "]\r\n\"Top\"=dword:zz\r\n");
    EXPECT_EQ(Show(), Centred(293, 202));
    Form1->Close();
    EXPECT_TRUE(std::filesystem::exists(config.Store().string() + ".bad"));
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(Unit1Key, false));
    EXPECT_EQ(reg.ReadInteger("Width"), 293);
}

TEST_F(PlacementTest, TheCloseStoresTheRectangleAndTheNextWindowOpensThere)
{
    Show();
    Form1->SetBounds(77, 66, 320, 240);
    Form1->Close();
    delete Form1;
    Form1 = nullptr;
    ResetApplication();
    EXPECT_EQ(Show(), QRect(77, 66, 320, 240));
    EXPECT_EQ(Form1->Position, poDesigned);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(Unit1Key, false));
    EXPECT_EQ(reg.ReadInteger("Scale"), 100);
}

// Runs as test_placement_scaled, at QT_SCALE_FACTOR=2 on the offscreen screen of 800 x 800
// pixels, 400 x 400 of the layer's.
using ScaledPlacementTest = PlacementTest;

TEST_F(ScaledPlacementTest, APlacementOfAnotherScaleIsFittedAndTheScaleOfNowIsStored)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 400, 400));
    const QString rect =
        Dword("Top", 200) + Dword("Left", 300) + Dword("Width", 293) + Dword("Height", 202);
    const struct {
        const char* what;
        QString scale;
        QRect expected;
    } cases[] = {
        // Made at 100 percent: the same point of the screen, then brought whole onto it.
        {"stored at 100", Dword("Scale", 100), QRect(107, 100, 293, 202)},
        // At the scale of now, partly off the screen stays as it is.
        {"stored at 200", Dword("Scale", 200), QRect(300, 200, 293, 202)},
        {"a store from before the scale was kept", QString(), QRect(300, 200, 293, 202)},
    };
    for (const auto& c : cases) {
        config.WriteKey(Unit1Key, (rect + c.scale).toStdString());
        EXPECT_EQ(Show(), c.expected) << c.what;
        delete Form1;
        Form1 = nullptr;
    }
    Show();
    Form1->Close();
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(Unit1Key, false));
    EXPECT_EQ(reg.ReadInteger("Scale"), 200);
}

TEST_F(PlacementTest, TheOpenDialogsFolderIsKeptUnderTheWindowsKeyWhenItCanBe)
{
    const char* const Unit2Key = "SOFTWARE\\ZUB\\QFW95_E\\UNIT2";
    Show();
    const struct {
        const char* folder;
        const char* kept;
    } cases[] = {
        {"/home/p/.wine/drive_c/Saves", "/home/p/.wine/drive_c/Saves"},
        {"", ""}, // nothing loaded: the next dialog opens in the platform's default folder
        {"/home/p/a\nb", ""}, // not storable; the placement still is
    };
    for (const auto& c : cases) {
        std::filesystem::remove(config.Store());
        Form2 = NewForm<TForm2>(Form1);
        Form2->OpenDialog1->InitialDir = c.folder;
        WhenModalForm([](TForm* f) { f->Close(); });
        Form2->ShowModal();
        delete Form2;
        EXPECT_NO_THROW(config.Placement(Unit2Key)) << c.folder;
        Form2 = NewForm<TForm2>(Form1);
        EXPECT_EQ(Form2->OpenDialog1->InitialDir, c.kept) << c.folder;
        delete Form2;
    }
    // Read whatever became of the placement.
    config.WriteKey(Unit2Key, "\"OpenDialog1.InitialDir\"=\"/saves\"\r\n");
    Form2 = NewForm<TForm2>(Form1);
    EXPECT_EQ(Form2->OpenDialog1->InitialDir, "/saves");
    delete Form2;
    Form2 = nullptr;
}

TEST_F(PlacementTest, EachWindowKeepsItsOwnKey)
{
    Show();
    Form1->SetBounds(10, 20, 300, 210);
    Form1->Close();
    // Closing the main window ended the application; the editors below need it running.
    ResetApplication();

    // The country editor and the about box, opened and closed in turn.
    Form2 = NewForm<TForm2>(Form1);
    WhenModalForm([](TForm* f) {
        f->SetBounds(30, 40, 800, 450);
        f->Close();
    });
    Form2->ShowModal();
    frmAboutMan = NewForm<TfrmAboutMan>(Form2);
    WhenModalForm([](TForm* f) {
        f->Left = 111;
        f->Top = 122;
        f->Close();
    });
    frmAboutMan->ShowModal();
    const int aboutWidth = frmAboutMan->Width, aboutHeight = frmAboutMan->Height;
    delete frmAboutMan;
    delete Form2;

    EXPECT_EQ(config.Placement(Unit1Key), QRect(10, 20, 300, 210));
    EXPECT_EQ(config.Placement("SOFTWARE\\ZUB\\QFW95_E\\UNIT2"), QRect(30, 40, 800, 450));
    // The about box cannot be resized, yet its outer size is stored and restored.
    EXPECT_EQ(config.Placement("SOFTWARE\\ZUB\\QFW95_E\\Aboutman"),
              QRect(111, 122, aboutWidth, aboutHeight));

    frmAboutMan = NewForm<TfrmAboutMan>(Form1);
    ShowForTest(frmAboutMan);
    EXPECT_EQ(WidgetOf(frmAboutMan)->frameGeometry(), QRect(111, 122, aboutWidth, aboutHeight));
    delete frmAboutMan;
    frmAboutMan = nullptr;
}

} // namespace
