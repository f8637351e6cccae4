// Window placement memory: what each kind of stored key gives the window at its first show,
// and what a close stores, the open dialog's folder included.
#include "app/Unit1.h"
#include "editors/Unit2.h"
#include "rtl/registry.h"
#include "sharedforms/Aboutman.h"
#include "tempconfig.h"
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
