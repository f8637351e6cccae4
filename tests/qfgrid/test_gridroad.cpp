// The grid's write on the save road: what a player meets when the game (or qfedit) wrote the
// save since the grid loaded it, when the backup cannot be made, and when another writer holds
// the save. Each question is answered both ways, and the file is read back after each answer.
#include "gridharness.h"

#include "savefile/history.h"
#include "savefile/saveroad.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gridharness;

namespace {

// Loyalty of general 0, at file offset 4318 + 39.
constexpr int32_t LoyaltyAt = 4357;

void ChangeLoyalty(TGridHarness& grid, int32_t value)
{
    TTableModel& generals = grid.Window.Model(Generals);
    ASSERT_TRUE(generals.setData(generals.index(0, grid.Column(Generals, "忠誠")), value));
}

// The save as another program leaves it: the grid's fixture with one byte of its own.
std::vector<uint8_t> OtherWriters(const std::vector<uint8_t>& original)
{
    std::vector<uint8_t> bytes = original;
    bytes[100] ^= 0xFF;
    return bytes;
}

QString Text(const AnsiString& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Another writer's hold on the save: its own open file with an exclusive flock.
class THold {
public:
    explicit THold(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("could not hold " + path);
    }
    ~THold() { close(FFd); }

private:
    int FFd;
};

} // namespace

// The game wrote the save after the load (a byte outside the tables, general 1's loyalty):
// いいえ writes nothing and keeps the mark; はい writes the one changed cell into the file as
// the game left it, and the grid shows the game's value.
TEST(GridRoad, WritesOnlyTheChangedCellsIntoASaveChangedSinceItsLoad)
{
    TGridHarness grid;
    ChangeLoyalty(grid, 99);
    std::vector<uint8_t> theirs = OtherWriters(grid.Original);
    theirs[LoyaltyAt + 55] = 42;
    testfiles::WriteBytes(grid.Path, theirs);
    const QString question = Text(SaveMergeText(grid.Path, 1));

    grid.Answers = {QMessageBox::No};
    EXPECT_FALSE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text, question);
    EXPECT_EQ(grid.Boxes[0].Caption, QStringLiteral("確認"));
    EXPECT_EQ(grid.Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(grid.Boxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(grid.Boxes[0].Default, QMessageBox::No);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), theirs);
    EXPECT_EQ(grid.Dir.Entries(), std::vector<std::string>{"User1.qf"});
    EXPECT_EQ(grid.Window.ChangedCount(), 1);

    grid.Boxes.clear();
    grid.Answers = {QMessageBox::Yes};
    EXPECT_TRUE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(grid.Boxes[0].Text, question);
    EXPECT_EQ(grid.Boxes[1].Text, QStringLiteral("データを書き換えました。"));
    std::vector<uint8_t> merged = theirs;
    merged[LoyaltyAt] = 99;
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), merged);
    EXPECT_EQ(testfiles::ReadBytes(grid.Dir / "User1.BAK"), theirs);
    TTableModel& generals = grid.Window.Model(Generals);
    EXPECT_EQ(generals.data(generals.index(1, grid.Column(Generals, "忠誠"))).toInt(), 42);
    EXPECT_EQ(grid.Window.ChangedCount(), 0);

    // The written file is the loaded one now: the next write asks nothing.
    ChangeLoyalty(grid, 98);
    grid.Boxes.clear();
    EXPECT_TRUE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text, QStringLiteral("データを書き換えました。"));
}

// The game changed the cell the player changed, and another one: the merge question, then the
// conflict box with its line; キャンセル writes nothing and keeps both marks, いいえ writes the
// other cell and leaves the game's value in the conflicting one, which is no change any more.
TEST(GridRoad, AConflictIsListedAndEachAnswerDoesWhatItSays)
{
    TGridHarness grid;
    ChangeLoyalty(grid, 99);
    TTableModel& countries = grid.Window.Model(Countries);
    const int money = grid.Column(Countries, "金銭");
    ASSERT_TRUE(countries.setData(countries.index(2, money), 777));
    std::vector<uint8_t> theirs = OtherWriters(grid.Original);
    theirs[LoyaltyAt] = 80;
    testfiles::WriteBytes(grid.Path, theirs);
    const QString conflict =
        QStringLiteral("次の値はほかのプログラムも変更しました。\n将軍 0 ") +
        grid.Window.Model(Generals).data(grid.Window.Model(Generals).index(0, 1)).toString() +
        QStringLiteral(" の忠誠: ファイル 80、こちら 99\n"
                       "はい: こちらの値を書き込みます。いいえ: ファイルの値を残します。");

    grid.Answers = {QMessageBox::Yes, QMessageBox::Cancel};
    EXPECT_FALSE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(grid.Boxes[0].Text, Text(SaveMergeText(grid.Path, 2)));
    EXPECT_EQ(grid.Boxes[1].Text, conflict);
    EXPECT_EQ(grid.Boxes[1].Caption, QStringLiteral("確認"));
    EXPECT_EQ(grid.Boxes[1].Icon, QMessageBox::Warning);
    EXPECT_EQ(grid.Boxes[1].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(grid.Boxes[1].Default, QMessageBox::Cancel);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), theirs);
    EXPECT_EQ(grid.Window.ChangedCount(), 2);

    grid.Boxes.clear();
    grid.Answers = {QMessageBox::Yes, QMessageBox::No};
    EXPECT_TRUE(grid.Window.Write());
    std::vector<uint8_t> merged = theirs;
    const int32_t moneyAt = CountryTable.RecordBase(2) + CountryTable.FindField("Money")->Offset;
    merged[static_cast<size_t>(moneyAt)] = 777 & 255;
    merged[static_cast<size_t>(moneyAt) + 1] = 777 >> 8;
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), merged);
    TTableModel& generals = grid.Window.Model(Generals);
    EXPECT_EQ(generals.data(generals.index(0, grid.Column(Generals, "忠誠"))).toInt(), 80);
    EXPECT_EQ(grid.Window.ChangedCount(), 0);
}

TEST(GridRoad, AsksNothingWhenTheSameBytesWereWrittenBack)
{
    TGridHarness grid;
    ChangeLoyalty(grid, 99);
    testfiles::WriteBytes(grid.Path, grid.Original); // a new stat, the same bytes
    EXPECT_TRUE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text, QStringLiteral("データを書き換えました。"));
}

TEST(GridRoad, WritesWithoutABackupOnlyWhenThePlayerSaysSo)
{
    TGridHarness grid;
    ChangeLoyalty(grid, 99);
    const std::string backup = grid.Dir / "User1.BAK";
    ASSERT_EQ(mkdir(backup.c_str(), 0755), 0); // a folder where the backup belongs

    grid.Answers = {QMessageBox::Ok, QMessageBox::No};
    EXPECT_FALSE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(grid.Boxes[0].Buttons, QMessageBox::Ok); // the backup's own error first
    EXPECT_FALSE(grid.Boxes[0].Text.isEmpty());
    EXPECT_EQ(grid.Boxes[1].Text, Text(SaveNoBackUpQuestion));
    EXPECT_EQ(grid.Boxes[1].Caption, QStringLiteral("確認"));
    EXPECT_EQ(grid.Boxes[1].Default, QMessageBox::No);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);
    EXPECT_EQ(grid.Window.ChangedCount(), 1);

    grid.Boxes.clear();
    grid.Answers = {QMessageBox::Ok, QMessageBox::Yes};
    EXPECT_TRUE(grid.Window.Write());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[LoyaltyAt], 99);
    EXPECT_EQ(grid.Window.ChangedCount(), 0);
}

TEST(GridRoad, WaitsForAnotherWriterAndThenSaysItIsBusy)
{
    TGridHarness grid;
    ChangeLoyalty(grid, 99);
    grid.Window.SaveLockTimeoutMs = 300;
    {
        THold other(grid.Path);
        // While it waits, the status line says so.
        QString waiting;
        QTimer::singleShot(100, &grid.Window,
                           [&] { waiting = grid.Window.statusBar()->currentMessage(); });
        EXPECT_FALSE(grid.Window.Write());
        EXPECT_EQ(waiting,
                  QStringLiteral("ほかのプログラムが書き込み中です。終わるのを待っています…"));
    }
    EXPECT_TRUE(grid.Window.statusBar()->currentMessage().isEmpty());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text, Text(SaveBusyText(grid.Path)));
    EXPECT_EQ(grid.Boxes[0].Caption, QStringLiteral("確認"));
    EXPECT_EQ(grid.Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(grid.Boxes[0].Buttons, QMessageBox::Ok);
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);
    EXPECT_EQ(grid.Window.ChangedCount(), 1);

    // The other writer is done: the same changes go out.
    EXPECT_TRUE(grid.Window.Write());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[LoyaltyAt], 99);
}

TEST(GridRoad, KeepsTheSaveAsItWasInTheHistoryAndWritesOnWhenItCannot)
{
    TGridHarness grid;
    const char* const given = getenv("XDG_DATA_HOME");
    const std::string before = given ? given : "";
    const std::string data = grid.Dir / "data";
    ASSERT_EQ(setenv("XDG_DATA_HOME", data.c_str(), 1), 0);
    ChangeLoyalty(grid, 99);
    ASSERT_TRUE(grid.Window.Write());
    std::vector<THistoryVersion> versions;
    ASSERT_EQ(ListVersions(grid.Path, versions).Message, "");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(testfiles::ReadBytes(versions[0].Path), grid.Original);

    // A history folder that cannot be made: the player is told, and the write goes on.
    const std::string blocked = grid.Dir / "blocked";
    testfiles::WriteBytes(blocked, {1});
    ASSERT_EQ(setenv("XDG_DATA_HOME", blocked.c_str(), 1), 0);
    ChangeLoyalty(grid, 98);
    grid.Boxes.clear();
    EXPECT_TRUE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_TRUE(grid.Boxes[0].Text.startsWith(QStringLiteral("履歴を保存できませんでした: ")))
        << grid.Boxes[0].Text.toStdString();
    EXPECT_EQ(grid.Boxes[0].Caption, QStringLiteral("確認"));
    EXPECT_EQ(grid.Boxes[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(grid.Boxes[1].Text, QStringLiteral("データを書き換えました。"));
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[LoyaltyAt], 98);
    setenv("XDG_DATA_HOME", before.c_str(), 1);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
