// 履歴 in the grid: the list of a save's earlier states (numbered as qfsave history numbers them,
// the first version and the .BAK marked, the values that differ from the file now counted), the
// comparison of one with the file on disk, and its restore on the road. The save is written three
// times by the grid (general 0, 1 and 2 each get a new 忠誠), so that every state differs from the
// file now in a count of its own.
#include "gridharness.h"
#include "historywindow.h"

#include "rtl/codec.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace gridharness;

namespace {

// 忠誠 of general g, at its file offset.
int32_t LoyaltyAt(int g) { return GeneralTable.RecordBase(g) + 39; }

// The loyalty the writes give general g: one past the fixture's, within 0 to 100.
uint8_t NewLoyalty(const TGridHarness& grid, int g)
{
    return static_cast<uint8_t>((grid.Original[static_cast<size_t>(LoyaltyAt(g))] + 1) % 101);
}

// The grid with three writes behind it: versions 3 (the original, first), 2 and 1, and the .BAK
// that holds version 1's state.
struct TWrittenThrice : TGridHarness {
    std::vector<std::vector<uint8_t>> States; // the file before each write, oldest first

    TWrittenThrice()
    {
        TTableModel& generals = Window.Model(Generals);
        for (int g = 0; g < 3; ++g) {
            States.push_back(testfiles::ReadBytes(Path));
            if (!generals.setData(generals.index(g, Column(Generals, "忠誠")),
                                  NewLoyalty(*this, g)) ||
                !Window.Write())
                throw std::runtime_error("the grid did not write");
        }
        Boxes.clear();
    }
    std::string Backup() const { return Dir / "User1.BAK"; }
};

QStringList Row(const QTreeWidget& list, int row)
{
    QStringList cells;
    const QTreeWidgetItem* item = list.topLevelItem(row);
    for (int c = 0; item && c < list.columnCount(); ++c)
        cells << item->text(c);
    return cells;
}

void Pick(THistoryWindow& history, int row)
{
    history.StateList().setCurrentItem(history.StateList().topLevelItem(row));
}

QString GeneralLabel(const TGridHarness& grid, int g)
{
    TZubFileDump image(nullptr);
    image.FileName = grid.Path;
    if (!image.Load())
        throw std::runtime_error("the save does not load");
    return QStringLiteral("将軍 %1 ").arg(g) +
           QString::fromUtf8(DecodeCP932(ReadRecordName(image, GeneralTable, g)).c_str());
}

} // namespace

TEST(GridHistory, ListsTheVersionsNewestFirstAndTheBackupWithTheirDifferencesFromTheFileNow)
{
    TWrittenThrice grid;
    THistoryWindow history(grid.Window, grid.Path);
    const QTreeWidget& list = history.StateList();
    ASSERT_EQ(list.topLevelItemCount(), 4);
    struct TCase {
        QString Number, Differing, Note;
        const std::vector<uint8_t>* Bytes;
    };
    const TCase cases[] = {
        {"1", "1", "", &grid.States[2]},
        {"2", "2", "", &grid.States[1]},
        {"3", "3", "最初の版（元のセーブデータ）", &grid.States[0]},
        {"", "1", "バックアップ（User1.BAK）", &grid.States[2]},
    };
    for (int row = 0; row < 4; ++row) {
        const TCase& expected = cases[row];
        const QStringList cells = Row(list, row);
        SCOPED_TRACE(cells.join('|').toStdString());
        EXPECT_EQ(cells[0], expected.Number);
        EXPECT_EQ(cells[3], expected.Differing);
        EXPECT_EQ(cells[4], expected.Note);
        EXPECT_EQ(
            cells[2],
            QLocale(QLocale::Japanese).toString(static_cast<qlonglong>(expected.Bytes->size())) +
                QStringLiteral(" バイト"));
        const TSaveState& state = history.States()[static_cast<size_t>(row)];
        EXPECT_EQ(testfiles::ReadBytes(state.Path), *expected.Bytes);
        EXPECT_EQ(cells[1], LocalTimeText(state.Time));
    }
    // The newest is picked, and the button can take it back.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
    EXPECT_TRUE(history.RestoreButton().isEnabled());
}

TEST(GridHistory, SaysSoWhenTheSaveHasNoHistoryYet)
{
    TGridHarness grid;
    THistoryWindow history(grid.Window, grid.Path);
    EXPECT_EQ(history.StateList().topLevelItemCount(), 0);
    EXPECT_FALSE(history.RestoreButton().isEnabled());
    EXPECT_FALSE(history.RestorePicked());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);
}

TEST(GridHistory, ComparesTheStatePickedWithTheFileOnDiskValueByValue)
{
    TWrittenThrice grid;
    // An unwritten cell is not the file now: the comparison reads the disk.
    TTableModel& generals = grid.Window.Model(Generals);
    ASSERT_TRUE(generals.setData(generals.index(5, grid.Column(Generals, "忠誠")), 7));
    THistoryWindow history(grid.Window, grid.Path);
    Pick(history, 2); // the original
    const QTreeWidget& differences = history.DifferenceList();
    ASSERT_EQ(differences.topLevelItemCount(), 3);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(Row(differences, g),
                  QStringList({GeneralLabel(grid, g), QStringLiteral("忠誠"),
                               QString::number(grid.Original[static_cast<size_t>(LoyaltyAt(g))]),
                               QString::number(NewLoyalty(grid, g))}));
    Pick(history, 0);
    ASSERT_EQ(differences.topLevelItemCount(), 1);
    EXPECT_EQ(Row(differences, 0)[0], GeneralLabel(grid, 2));
}

// Each state of the list, restored: the save holds its bytes, the state replaced is the newest
// version, and the grid shows the file restored.
TEST(GridHistory, RestoresEachStateOnTheRoadAndKeepsTheStateItReplaces)
{
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        TWrittenThrice grid;
        const std::vector<uint8_t> replaced = testfiles::ReadBytes(grid.Path);
        THistoryWindow history(grid.Window, grid.Path);
        Pick(history, row);
        const TSaveState state = history.States()[static_cast<size_t>(row)];
        const std::vector<uint8_t> wanted = testfiles::ReadBytes(state.Path);

        grid.Answers = {QMessageBox::Yes};
        ASSERT_TRUE(history.RestorePicked());
        EXPECT_EQ(testfiles::ReadBytes(grid.Path), wanted);
        std::vector<THistoryVersion> versions;
        ASSERT_TRUE(ListVersions(grid.Path, versions).Ok);
        ASSERT_EQ(versions.size(), 4u);
        EXPECT_EQ(testfiles::ReadBytes(versions[0].Path), replaced);
        EXPECT_EQ(grid.Image(), wanted);
        EXPECT_EQ(grid.Window.ChangedCount(), 0);
        ASSERT_EQ(grid.Boxes.size(), 2u);
        EXPECT_EQ(grid.Boxes[0].Icon, QMessageBox::Question);
        EXPECT_EQ(grid.Boxes[0].Caption, QStringLiteral("確認"));
        EXPECT_EQ(grid.Boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(grid.Boxes[0].Default, QMessageBox::No);
        EXPECT_EQ(grid.Boxes[0].Text,
                  QStringLiteral("ファイル %1 を%2に戻しますか？今の状態は履歴に残るので、履歴の 1 "
                                 "番の版に戻せば取り消せます。")
                      .arg(QString::fromStdString(grid.Path), StateName(state)));
        EXPECT_EQ(grid.Boxes[1].Text,
                  QStringLiteral("%1 を%2に戻しました。戻す前の状態は履歴の 1 番の版です。")
                      .arg(QString::fromStdString(grid.Path), StateName(state)));

        // The list shows the state replaced as version 1, picked: its restore undoes this one.
        EXPECT_EQ(history.StateList().currentItem(), history.StateList().topLevelItem(0));
        grid.Answers = {QMessageBox::Yes};
        ASSERT_TRUE(history.RestorePicked());
        EXPECT_EQ(testfiles::ReadBytes(grid.Path), replaced);
        EXPECT_EQ(grid.Image(), replaced);
    }
}

TEST(GridHistory, AsksTheCloseQuestionFirstOverUnwrittenCellsAndNoKeepsThem)
{
    TWrittenThrice grid;
    const std::vector<uint8_t> now = testfiles::ReadBytes(grid.Path);
    TTableModel& generals = grid.Window.Model(Generals);
    const QModelIndex cell = generals.index(5, grid.Column(Generals, "忠誠"));
    ASSERT_TRUE(generals.setData(cell, 7));
    THistoryWindow history(grid.Window, grid.Path);
    Pick(history, 2);

    // いいえ to the close question: nothing asked after it, nothing written, the cell kept.
    grid.Answers = {QMessageBox::No};
    EXPECT_FALSE(history.RestorePicked());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text,
              QStringLiteral("書き込んでいない変更があります。書き込まずに閉じますか？"));
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), now);
    EXPECT_EQ(grid.Window.ChangedCount(), 1);

    // はい, then いいえ to the restore: still nothing written.
    grid.Boxes.clear();
    grid.Answers = {QMessageBox::Yes, QMessageBox::No};
    EXPECT_FALSE(history.RestorePicked());
    EXPECT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), now);

    // はい to both: the file restored, and the cell given up for it.
    grid.Answers = {QMessageBox::Yes, QMessageBox::Yes};
    EXPECT_TRUE(history.RestorePicked());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);
    EXPECT_EQ(grid.Window.ChangedCount(), 0);
    EXPECT_EQ(grid.Image(), grid.Original);
}

// A save too damaged to load (cut short by a torn write) still lists its history, with no
// counts, and comes back.
TEST(GridHistory, BringsBackASaveTooShortToLoad)
{
    TWrittenThrice grid;
    ASSERT_EQ(truncate(grid.Path.c_str(), 100), 0);
    THistoryWindow history(grid.Window, grid.Path);
    ASSERT_EQ(history.StateList().topLevelItemCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Row(history.StateList(), row)[3], QStringLiteral("-"));
    EXPECT_EQ(history.DifferenceList().topLevelItemCount(), 0);
    grid.Answers = {QMessageBox::Yes, QMessageBox::Yes};
    ASSERT_TRUE(history.RestorePicked());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.States[2]);
}

// Without a version of the state it replaces the restore writes nothing: it makes no .BAK.
TEST(GridHistory, WritesNothingWhenTheStateReplacedCannotBeKept)
{
    TWrittenThrice grid;
    THistoryWindow history(grid.Window, grid.Path);
    Pick(history, 2);
    const std::vector<uint8_t> now = testfiles::ReadBytes(grid.Path);
    const char* const given = getenv("XDG_DATA_HOME");
    const std::string before = given ? given : "";
    const std::string blocked = grid.Dir / "blocked";
    testfiles::WriteBytes(blocked, {1});
    ASSERT_EQ(setenv("XDG_DATA_HOME", blocked.c_str(), 1), 0);
    grid.Answers = {QMessageBox::Yes};
    EXPECT_FALSE(history.RestorePicked());
    setenv("XDG_DATA_HOME", before.c_str(), 1);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), now);
    ASSERT_EQ(grid.Boxes.size(), 3u);
    EXPECT_TRUE(grid.Boxes[1].Text.startsWith(QStringLiteral("履歴を保存できませんでした: ")))
        << grid.Boxes[1].Text.toStdString();
    EXPECT_EQ(grid.Boxes[2].Text,
              QStringLiteral("戻す前の状態を履歴に残せないので、何も書き込んでいません。"));
}

// A .BAK that no write of this save made (User1.bak backs up to User1.BAK too) is listed, but
// never restored over the save.
TEST(GridHistory, RefusesABackupThatIsNoStateOfThisSave)
{
    TWrittenThrice grid;
    std::vector<uint8_t> foreign = grid.Original;
    foreign[100] ^= 0xFF;
    testfiles::WriteBytes(grid.Backup(), foreign);
    const std::vector<uint8_t> now = testfiles::ReadBytes(grid.Path);
    THistoryWindow history(grid.Window, grid.Path);
    ASSERT_EQ(history.StateList().topLevelItemCount(), 4);
    Pick(history, 3);
    ASSERT_TRUE(history.States()[3].Backup);
    grid.Answers = {QMessageBox::Yes};
    EXPECT_FALSE(history.RestorePicked());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), now);
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_TRUE(grid.Boxes[1].Text.endsWith(QStringLiteral("。何も書き込んでいません。")))
        << grid.Boxes[1].Text.toStdString();
}

// Another writer holds the save (qfsave, the editor): the restore waits, then says so and writes
// nothing; once the other is done it goes through.
TEST(GridHistory, WaitsForAnotherWriterAndWritesNothingWhileItHoldsTheSave)
{
    TWrittenThrice grid;
    grid.Window.SaveLockTimeoutMs = 300;
    THistoryWindow history(grid.Window, grid.Path);
    Pick(history, 2);
    const std::vector<uint8_t> now = testfiles::ReadBytes(grid.Path);
    {
        const int held = open(grid.Path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        grid.Answers = {QMessageBox::Yes};
        EXPECT_FALSE(history.RestorePicked());
        close(held);
    }
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), now);
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(grid.Boxes[1].Text, QString::fromUtf8(SaveBusyText(grid.Path).c_str()));
    grid.Answers = {QMessageBox::Yes};
    EXPECT_TRUE(history.RestorePicked());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
