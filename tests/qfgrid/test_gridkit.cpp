// The grid's own boxes and open dialog (not the harness's seams), as the kit makes them: the
// Japanese system's button texts, and the save folders of the Wine prefixes in the open
// dialog's sidebar. No translation is installed here, so a button the kit missed would read
// in Qt's English.
#include "gridwindow.h"
#include "modalwatch.h"
#include "savefixture.h"
#include "tablemodel.h"
#include "testfiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

std::string Sorted(QStringList texts)
{
    texts.sort();
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// The texts of the box's buttons, sorted, in one line.
std::string ButtonTexts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    return Sorted(texts);
}

struct TSavedWindow {
    testfiles::TTempDir Dir;
    std::string Path = Dir / "User1.qf";
    TGridWindow Window;
    TSavedWindow()
    {
        testfiles::WriteBytes(Path, savefixture::MakeSave());
        EXPECT_TRUE(Window.OpenFile(Path));
        Window.show();
    }
};

TEST(GridKit, TheQuestionsButtonsReadAsTheSystemsAndいいえKeepsTheChanges)
{
    TSavedWindow grid;
    TTableModel& countries = grid.Window.Model(0);
    const QModelIndex cell = countries.index(1, TTableModel::FirstValueColumn);
    const TFieldDef* field = countries.Field(cell.column());
    ASSERT_TRUE(field);
    ASSERT_TRUE(countries.setData(
        cell, cell.data(Qt::EditRole).toInt() == field->Max ? field->Min : field->Max));
    ASSERT_EQ(grid.Window.ChangedCount(), 1);
    std::string texts;
    QString defaultText;
    WhenModalUp<QMessageBox>([](QMessageBox*) { return true; },
                             [&](QMessageBox* box) {
                                 texts = ButtonTexts(box);
                                 defaultText = box->defaultButton() ? box->defaultButton()->text()
                                                                    : QString();
                                 box->button(QMessageBox::No)->click();
                             });
    EXPECT_FALSE(grid.Window.close());
    EXPECT_EQ(texts, Sorted({QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
    EXPECT_EQ(defaultText.toStdString(), "いいえ(&N)");
    EXPECT_EQ(grid.Window.ChangedCount(), 1);

    // The write road's three-way question and a plain message, through the same box.
    const struct {
        QMessageBox::StandardButtons Buttons;
        QStringList Texts;
    } cases[] = {
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         {QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)"), QStringLiteral("キャンセル")}},
        {QMessageBox::Ok, {QStringLiteral("OK")}},
    };
    for (const auto& c : cases) {
        texts.clear();
        WhenModalUp<QMessageBox>([](QMessageBox*) { return true; },
                                 [&](QMessageBox* box) {
                                     texts = ButtonTexts(box);
                                     box->buttons().front()->click();
                                 });
        grid.Window.MessageBox(QMessageBox::Warning, QStringLiteral("確認"), QStringLiteral("?"),
                               c.Buttons, QMessageBox::NoButton);
        EXPECT_EQ(texts, Sorted(c.Texts));
    }
}

// The player's home holds a Wine prefix with a save: the dialog of 開く offers its folder in
// the sidebar, opens where the loaded save lies, and what is chosen there is loaded.
TEST(GridKit, TheOpenDialogsSidebarHoldsTheFoldersOfTheSavesInTheWinePrefixes)
{
    const testfiles::TTempDir home;
    const std::string game = home / ".wine/drive_c/users/player/Documents/Game";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(home / ".wine/drive_c/windows");
    testfiles::WriteBytes(game + "/User3.qf", savefixture::MakeSave());
    const std::string oldHome = std::getenv("HOME");
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("WINEPREFIX");

    TSavedWindow grid;
    const QUrl found = QUrl::fromLocalFile(QString::fromStdString(game));
    QList<QUrl> sidebar;
    QString openedIn;
    WhenModalUp<QFileDialog>([&](QFileDialog* d) { return d->sidebarUrls().contains(found); },
                             [&](QFileDialog* d) {
                                 sidebar = d->sidebarUrls();
                                 openedIn = d->directory().absolutePath();
                                 d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                     ->setText(QString::fromStdString(game + "/User3.qf"));
                                 static_cast<QDialog*>(d)->accept(); // as the 開く button does
                             });
    grid.Window.Open();
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_EQ(sidebar.count(found), 1);
    EXPECT_EQ(openedIn.toStdString(), grid.Dir.Path());
    EXPECT_EQ(grid.Window.Save().FileName(), game + "/User3.qf");
}

// The dialog starts in the folder of the last save loaded, in this run or, kept in the
// settings store, in an earlier one: a new window stands for the next run.
TEST(GridKit, TheOpenDialogStartsWhereTheLastSaveWasLoaded)
{
    const testfiles::TTempDir dir;
    const std::string saves = dir / "saves";
    std::filesystem::create_directories(saves);
    testfiles::WriteBytes(saves + "/User2.qf", savefixture::MakeSave());
    const auto openedIn = [](TGridWindow& window) {
        QString folder;
        WhenModalUp<QFileDialog>([](QFileDialog*) { return true; },
                                 [&](QFileDialog* d) {
                                     folder = d->directory().absolutePath();
                                     d->reject();
                                 });
        window.Open();
        return folder.toStdString();
    };
    {
        TGridWindow before;
        before.show();
        EXPECT_NE(openedIn(before), saves);
        EXPECT_TRUE(before.OpenFile(saves + "/User2.qf"));
    }
    TGridWindow next;
    next.show();
    EXPECT_EQ(openedIn(next), saves);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
