// The real open dialog (no TScriptedDialogs) under the offscreen platform: what it lists and
// in which words, its columns, the folder it opens in, and the caller's folders in its
// sidebar. A polling helper waits until the dialog shows what a test looks for, then answers
// it as a person would; a watchdog cancels a dialog that never does.
#include "vcl/dialogs.h"
#include "vcl/forms.h"

#include "modalwatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A home of the test's own, set before Qt reads it: the home folder of the sidebar and the
// QtProject.conf in which Qt keeps the dialog's sidebar.
struct TOwnHome {
    fs::path Root;
    TOwnHome()
    {
        std::string tmpl = fs::temp_directory_path() / "open-dialog-test-XXXXXX";
        Root = mkdtemp(tmpl.data());
        fs::create_directories(Root / "home");
        fs::create_directories(Root / "config");
        setenv("HOME", (Root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    }
    ~TOwnHome() { fs::remove_all(Root); }
};
const TOwnHome OwnHome;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

void WriteFile(const fs::path& path, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // Binary like a save: NULs among the bytes, no kind a MIME database knows.
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(i * 7 % 256));
}

// Runs `dialog`, answered by `act` once `ready` holds (WhenModalUp).
bool RunDialog(TOpenDialog& dialog, const std::function<bool(QFileDialog*)>& ready,
               const std::function<void(QFileDialog*)>& act)
{
    WhenModalUp<QFileDialog>(ready, act);
    return dialog.Execute();
}

// The rows the dialog's list shows for the folder it is in, by file name.
int RowCount(QFileDialog* d)
{
    auto* view = d->findChild<QTreeView*>("treeView");
    return view->model()->rowCount(view->rootIndex());
}

QString Cell(QFileDialog* d, const QString& name, int column)
{
    auto* view = d->findChild<QTreeView*>("treeView");
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        if (model->index(row, 0, view->rootIndex()).data().toString() == name)
            return model->index(row, column, view->rootIndex()).data().toString();
    return QStringLiteral("(no row %1)").arg(name);
}

void Cancel(QFileDialog* d) { d->reject(); }

struct OpenDialogTest : ::testing::Test {
    fs::path Saves = OwnHome.Root / "saves";
    TOpenDialog Dialog{nullptr};
    void SetUp() override
    {
        fs::remove_all(Saves);
        WriteFile(Saves / "User1.qf", 600000);
        WriteFile(Saves / "user2.qf", 50);
        WriteFile(Saves / "other.txt", 10);
        fs::create_directories(Saves / "サブ");
        Application->Initialize();
        Dialog.Filter = "セーブデータ（User*.qf）|user*.qf";
        Dialog.InitialDir = Saves.string();
    }
};

TEST_F(OpenDialogTest, ListsTheSavesOfAnyCaseUnderTheFilterNamedOnceAndGivesThePathTyped)
{
    QStringList listed;
    QString shownFilter;
    QString title;
    const bool chosen = RunDialog(
        Dialog, [](QFileDialog* d) { return RowCount(d) == 3; },
        [&](QFileDialog* d) {
            auto* view = d->findChild<QTreeView*>("treeView");
            for (int row = 0; row < RowCount(d); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            shownFilter = d->findChild<QComboBox*>("fileTypeCombo")->currentText();
            title = d->windowTitle();
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            name->setText(Q(Saves / "User1.qf"));
            QTest::keyClick(name, Qt::Key_Return);
        });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(Dialog.FileName, (Saves / "User1.qf").string());
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"User1.qf", "user2.qf", QString::fromUtf8("サブ")}));
    // The description names the pattern already; Qt would add " (user*.qf)".
    EXPECT_EQ(shownFilter, QString::fromUtf8("セーブデータ（User*.qf）"));
    // Qt's own texts come in Japanese like the program's, whatever the desktop's language.
    EXPECT_EQ(title, QString::fromUtf8("開く"));
}

TEST_F(OpenDialogTest, EveryTextIsJapaneseAndEveryColumnHoldsItsTexts)
{
    const QDateTime saved = QFileInfo(Q(Saves / "User1.qf")).lastModified();
    RunDialog(
        Dialog, [](QFileDialog* d) { return RowCount(d) == 3; },
        [&](QFileDialog* d) {
            const QString folder = QString::fromUtf8("サブ");
            EXPECT_EQ(Cell(d, folder, 2), QString::fromUtf8("フォルダ"));
            EXPECT_EQ(Cell(d, "User1.qf", 2), QString::fromUtf8("不明"));
            EXPECT_EQ(Cell(d, "user2.qf", 1), QString::fromUtf8("50 バイト"));
            EXPECT_EQ(Cell(d, "User1.qf", 3), saved.toString("yyyy/MM/dd H:mm"));

            // Qt's words on the labels, buttons, tips and headings, and the kinds of the rows:
            // no English word among them (a mnemonic's letter, "(&N)", is no word).
            QStringList texts;
            for (const QLabel* label : d->findChildren<QLabel*>())
                texts << label->text();
            for (const QAbstractButton* button : d->findChildren<QAbstractButton*>())
                texts << button->text() << button->toolTip();
            auto* view = d->findChild<QTreeView*>("treeView");
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < 4; ++c)
                texts << model->headerData(c, Qt::Horizontal).toString();
            for (const QString& name : {folder, QStringLiteral("User1.qf")})
                texts << Cell(d, name, 2);
            const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
            for (const QString& text : texts)
                EXPECT_FALSE(word.match(text).hasMatch()) << text.toStdString();

            // Each column as wide as its heading and its widest entry, and all of them in view.
            QHeaderView* header = view->header();
            for (int c = 0; c < 4; ++c) {
                EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
                EXPECT_GE(header->sectionSize(c),
                          static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c))
                    << c;
            }
            EXPECT_LE(header->length(), view->viewport()->width());
            Cancel(d);
        });
}

TEST_F(OpenDialogTest, OpensInItsInitialDirAndWhereThatIsGoneInThePlatformsDefault)
{
    const auto folderShown = [this](const AnsiString& initial) {
        Dialog.InitialDir = initial;
        QString shown;
        RunDialog(
            Dialog, [](QFileDialog*) { return true; },
            [&](QFileDialog* d) {
                shown = d->directory().absolutePath();
                Cancel(d);
            });
        return shown;
    };
    const fs::path sub = Saves / "サブ";
    EXPECT_EQ(folderShown(sub.string()), Q(sub));
    EXPECT_EQ(folderShown(Saves.string()), Q(Saves));
    EXPECT_EQ(folderShown(sub.string()), Q(sub));
    // Qt's own choice (the folder it last showed, else the current one), for none and for gone.
    const QString platforms = folderShown("");
    EXPECT_EQ(folderShown((Saves / "gone").string()), platforms);
}

// The caller names the folders; its search runs off the GUI thread, so the dialog shows at once.
TEST_F(OpenDialogTest, TheSidebarGainsTheCallersFoldersWhichQtDoesNotKeep)
{
    const fs::path gameFolder = OwnHome.Root / "home" / "Game";
    fs::create_directories(gameFolder);
    const QUrl found = QUrl::fromLocalFile(Q(gameFolder));
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<bool> searchedOnGui{false};
    Dialog.SidebarFolders = [&] {
        searchedOnGui = std::this_thread::get_id() == gui;
        // The home folder is one of Qt's own places already: it is not added twice.
        return std::vector<AnsiString>{gameFolder.string(), QDir::homePath().toStdString()};
    };
    QList<QUrl> sidebar;
    RunDialog(
        Dialog, [&](QFileDialog* d) { return d->sidebarUrls().contains(found); },
        [&](QFileDialog* d) {
            sidebar = d->sidebarUrls();
            Cancel(d);
        });
    EXPECT_FALSE(searchedOnGui);
    // Beside Qt's own places: the computer and the home folder.
    EXPECT_TRUE(sidebar.contains(QUrl(QStringLiteral("file:")))) << sidebar.size();
    EXPECT_EQ(sidebar.count(QUrl::fromLocalFile(QDir::homePath())), 1);
    EXPECT_EQ(sidebar.count(found), 1);
    ASSERT_FALSE(sidebar.isEmpty());
    EXPECT_EQ(sidebar.last(), found);

    // Qt keeps the sidebar for every Qt program of the user; the caller's folders stay ours.
    const QStringList kept = QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
                                 .value(QStringLiteral("FileDialog/shortcuts"))
                                 .toStringList();
    EXPECT_TRUE(kept.contains(QUrl::fromLocalFile(QDir::homePath()).toString()))
        << kept.join(' ').toStdString();
    EXPECT_FALSE(kept.contains(found.toString()));
    Dialog.SidebarFolders = nullptr;
}

} // namespace
