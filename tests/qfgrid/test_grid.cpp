// The grid window over a generated save: its models under Qt's own model tester, every edit
// and bulk edit checked against the bytes it must change (offsets written out here, not taken
// from the tables), undo and redo, the clipboard both ways, and the window's write and close.
#include "gridharness.h"

#include "gridclip.h"
#include "gridviews.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

using namespace gridharness;

namespace {

using TBytes = std::vector<std::pair<int32_t, uint8_t>>;

// Only the bytes that differ from the fixture's show in Differences.
TBytes Changing(const std::vector<uint8_t>& original, TBytes expected)
{
    TBytes changing;
    for (const auto& [pos, byte] : expected)
        if (original.at(static_cast<size_t>(pos)) != byte)
            changing.emplace_back(pos, byte);
    return changing;
}

void Select(TGridWindow& window, int tab, int row0, int column0, int row1, int column1)
{
    window.Tabs().setCurrentIndex(tab);
    QSortFilterProxyModel& proxy = window.Proxy(tab);
    QItemSelectionModel& selection = *window.View(tab).selectionModel();
    selection.clearSelection();
    selection.select(QItemSelection(proxy.index(row0, column0), proxy.index(row1, column1)),
                     QItemSelectionModel::Select);
    selection.setCurrentIndex(proxy.index(row0, column0), QItemSelectionModel::NoUpdate);
}

QString Name(const TTableDef& table, int record)
{
    const AnsiString& text = savefixture::Names(table)[static_cast<size_t>(record)].Text;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TEST(GridModel, KeepsQtsModelRulesThroughEditsUndoSortFilterAndReload)
{
    TGridHarness grid;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (int tab : {Countries, Generals}) {
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &grid.Window.Model(tab), QAbstractItemModelTester::FailureReportingMode::Fatal));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &grid.Window.Proxy(tab), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    TTableModel& generals = grid.Window.Model(Generals);
    const int loyalty = grid.Column(Generals, "忠誠");
    ASSERT_TRUE(generals.setData(generals.index(4, loyalty), 99));
    grid.Window.Proxy(Generals).sort(loyalty, Qt::DescendingOrder);
    Select(grid.Window, Generals, 0, loyalty, 9, loyalty);
    grid.Window.TickAll();
    grid.Window.SetMaximum();
    grid.Window.Filter().setText(QStringLiteral("南"));
    grid.Window.UndoStack().undo();
    grid.Window.UndoStack().undo();
    grid.Window.UndoStack().redo();
    grid.Window.Filter().clear();
    grid.Answers = {QMessageBox::Yes};
    EXPECT_TRUE(grid.Window.OpenFile(grid.Path));
    EXPECT_EQ(grid.Window.Model(Countries).rowCount(), 42);
    EXPECT_EQ(generals.rowCount(), 202);
    EXPECT_EQ(generals.columnCount(), 2 + 9 + 1);
    EXPECT_EQ(grid.Window.Model(Countries).columnCount(), 2 + 47);
}

TEST(GridModel, ShowsEveryRecordWithItsNameLabelAndRange)
{
    TGridHarness grid;
    const TTableModel& countries = grid.Window.Model(Countries);
    const TTableModel& generals = grid.Window.Model(Generals);
    for (int r = 0; r < 42; ++r)
        EXPECT_EQ(countries.index(r, TTableModel::NameColumn).data().toString(),
                  Name(CountryTable, r))
            << r;
    for (int r = 0; r < 202; ++r)
        EXPECT_EQ(generals.index(r, TTableModel::NameColumn).data().toString(),
                  Name(GeneralTable, r))
            << r;
    const int defence = grid.Column(Countries, "防御");
    EXPECT_EQ(countries.headerData(defence, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("防御（0～800）"));
    EXPECT_EQ(generals.headerData(grid.Column(Generals, "歩兵"), Qt::Horizontal, Qt::ToolTipRole)
                  .toString(),
              QStringLiteral("歩兵（0～5）"));
    // Stored outside the range: shown as it is and marked.
    EXPECT_EQ(countries.index(41, defence).data().toInt(), 60000);
    EXPECT_TRUE(countries.index(41, defence).data(TTableModel::OutOfRangeRole).toBool());
    EXPECT_EQ(countries.index(2, grid.Column(Countries, "食料")).data().toInt(), 65535);
    EXPECT_EQ(generals.index(201, grid.Column(Generals, "忠誠")).data().toInt(), 200);
    EXPECT_FALSE(countries.index(40, defence).data(TTableModel::OutOfRangeRole).toBool());
    // The proficiency column: the two bytes as they lie in the file, and the check off.
    const int proficiency = grid.Column(Generals, "内政熟練度");
    const int32_t base = 4318 + 55 * 9;
    EXPECT_EQ(generals.index(9, proficiency).data().toString(),
              QStringLiteral("%1 %2").arg(grid.Original[base + 47]).arg(grid.Original[base + 48]));
    EXPECT_EQ(generals.index(9, proficiency).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

struct TEditCase {
    int Tab;
    int Record;
    const char* Label;
    int32_t Value;
    TBytes Bytes; // file offset and byte
};

TEST(GridModel, EachEditChangesExactlyItsBytesAndUndoPutsThemBack)
{
    const std::vector<TEditCase> cases = {
        {Countries, 0, "規模", 9, {{124437, 9}}},
        {Countries, 5, "防御", 800, {{170928, 0x20}, {170929, 0x03}}},
        {Countries, 7, "兵士", 50000, {{189530, 0x50}, {189531, 0xC3}}},
        {Countries, 7, "負傷兵", 258, {{189532, 0x02}, {189533, 0x01}}},
        {Countries, 41, "工芸", 200, {{505742, 200}}},
        {Countries, 41, "防御", 0, {{505656, 0}, {505657, 0}}},
        {Countries, 3, "鉄", 255, {{152372, 255}}},
        {Generals, 0, "忠誠", 100, {{4357, 100}}},
        {Generals, 3, "政治", 0, {{4519, 0}}},
        {Generals, 201, "水軍", 5, {{15417, 5}}},
        {Generals, 201, "忠誠", 1, {{15412, 1}}},
    };
    TGridHarness grid;
    for (const TEditCase& c : cases) {
        TTableModel& model = grid.Window.Model(c.Tab);
        const TBytes expected = Changing(grid.Original, c.Bytes);
        ASSERT_FALSE(expected.empty())
            << c.Label << " " << c.Record << ": the fixture already holds the value";
        ASSERT_TRUE(model.setData(model.index(c.Record, grid.Column(c.Tab, c.Label)), c.Value));
        EXPECT_EQ(Differences(grid.Original, grid.Image()), expected) << c.Label << " " << c.Record;
        EXPECT_EQ(grid.Window.ChangedCount(), 1);
        EXPECT_TRUE(model.index(c.Record, grid.Column(c.Tab, c.Label))
                        .data(TTableModel::ChangedRole)
                        .toBool());
        grid.Window.UndoStack().undo();
        EXPECT_EQ(grid.Image(), grid.Original) << c.Label << " " << c.Record;
        EXPECT_EQ(grid.Window.ChangedCount(), 0);
    }
}

TEST(GridModel, RefusesValuesOutsideTheRangeAndKeepsStoredOnesUnlessEdited)
{
    TGridHarness grid;
    TTableModel& countries = grid.Window.Model(Countries);
    const int defence = grid.Column(Countries, "防御");
    const int scale = grid.Column(Countries, "規模");
    for (const auto& [column, value] :
         std::vector<std::pair<int, int>>{{defence, 801}, {defence, -1}, {scale, 10}})
        EXPECT_FALSE(countries.setData(countries.index(0, column), value));
    EXPECT_FALSE(
        countries.setData(countries.index(0, TTableModel::NameColumn), QStringLiteral("x")));
    EXPECT_FALSE(countries.Apply({{42, defence, 1}}, QStringLiteral("x")));
    EXPECT_FALSE(countries.Apply({{0, TTableModel::IndexColumn, 1}}, QStringLiteral("x")));
    EXPECT_EQ(grid.Image(), grid.Original);
    EXPECT_EQ(grid.Window.UndoStack().count(), 0);

    // The spin box shows 60000 held to 800; leaving it untouched gives nothing back.
    TRangeDelegate delegate;
    QWidget parent;
    const QModelIndex cell = countries.index(41, defence);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto* box = qobject_cast<QSpinBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), 0);
    EXPECT_EQ(box->maximum(), 800);
    delegate.setEditorData(box, cell);
    delegate.setModelData(box, &countries, cell);
    EXPECT_EQ(cell.data().toInt(), 60000);
    EXPECT_EQ(grid.Window.UndoStack().count(), 0);
    box->setValue(650);
    delegate.setModelData(box, &countries, cell);
    EXPECT_EQ(cell.data().toInt(), 650);
    EXPECT_FALSE(cell.data(TTableModel::OutOfRangeRole).toBool());
}

TEST(GridView, EditsACellFromTheKeyboardWithinItsRange)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.Tabs().setCurrentIndex(Generals);
    TFrozenTableView& view = w.View(Generals);
    QSortFilterProxyModel& proxy = w.Proxy(Generals);
    const int loyalty = grid.Column(Generals, "忠誠");
    const int32_t at = 4318 + 55 * 7 + 39;
    // The first key goes to the view, which opens the editor with it; the rest go wherever
    // the focus then is, as a keyboard's do.
    const auto type = [&](const char* keys, int finish) {
        view.setFocus();
        view.setCurrentIndex(proxy.index(7, loyalty));
        QTest::keyClick(&view, keys[0]);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != &view) << "typing opened no editor";
        for (const char* k = keys + 1; *k; ++k)
            QTest::keyClick(QApplication::focusWidget(), *k);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(finish));
        QApplication::processEvents(); // the delegate commits and closes the editor queued
    };
    // Typing starts the spin box with the first key; Return gives its value to the cell.
    type("77", Qt::Key_Return);
    EXPECT_EQ(grid.Image()[at], 77);
    // The box takes no keystroke past the range: 150 in 0 to 100 stays 15.
    type("150", Qt::Key_Return);
    EXPECT_EQ(grid.Image()[at], 15);
    // Escape leaves the cell as it was.
    type("42", Qt::Key_Escape);
    EXPECT_EQ(grid.Image()[at], 15);
    EXPECT_EQ(w.UndoStack().count(), 2);
    // A write while the box is still open writes what it holds.
    view.setCurrentIndex(proxy.index(7, loyalty));
    QTest::keyClick(&view, '6');
    QTest::keyClick(QApplication::focusWidget(), '6');
    ASSERT_TRUE(w.Write());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[at], 66);
}

TEST(GridView, KeepsTheIndexAndNameFrozenOverTheSameSelectionAfterAReload)
{
    TGridHarness grid;
    grid.Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid.Window));
    for (int tab : {Countries, Generals}) {
        grid.Window.Tabs().setCurrentIndex(tab);
        QTest::qWait(20); // the views lay themselves out when they are shown
        TFrozenTableView& view = grid.Window.View(tab);
        QTableView& frozen = *view.FrozenView();
        EXPECT_EQ(frozen.selectionModel(), view.selectionModel());
        for (int c = 0; c < view.model()->columnCount(); ++c)
            EXPECT_EQ(frozen.isColumnHidden(c), c >= TTableModel::FirstValueColumn)
                << tab << " " << c;
        EXPECT_EQ(frozen.width(), view.columnWidth(0) + view.columnWidth(1));
        // Scrolled down, the frozen part shows the same rows as the values beside it.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        EXPECT_EQ(frozen.verticalScrollBar()->value(), view.verticalScrollBar()->value());
    }
    ASSERT_TRUE(grid.Window.OpenFile(grid.Path));
    QTest::qWait(20);
    TFrozenTableView& view = grid.Window.View(Generals);
    QTableView& frozen = *view.FrozenView();
    for (int c = 0; c < frozen.model()->columnCount(); ++c)
        EXPECT_EQ(frozen.isColumnHidden(c), c >= TTableModel::FirstValueColumn) << c;
    EXPECT_EQ(frozen.width(), view.columnWidth(0) + view.columnWidth(1));
}

TEST(GridModel, BulkEditsAreOneUndoStepEach)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    const int loyalty = grid.Column(Generals, "忠誠");
    const int proficiency = grid.Column(Generals, "内政熟練度");

    // 一括設定 on general rows 3 to 7, asked from a value cell of another column.
    Select(w, Generals, 3, TTableModel::NameColumn, 7, grid.Column(Generals, "知力"));
    w.AskBulkValue = [&](const TTableModel&, int& column, int32_t& value) {
        column = loyalty;
        value = 77;
        return true;
    };
    w.BulkSet();
    TBytes bulk;
    for (int r = 3; r <= 7; ++r)
        bulk.emplace_back(4318 + 55 * r + 39, 77);
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, bulk));
    EXPECT_EQ(w.UndoStack().count(), 1);
    EXPECT_EQ(w.ChangedCount(), 5);
    w.UndoStack().undo();
    EXPECT_EQ(grid.Image(), grid.Original);
    w.UndoStack().redo();
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, bulk));
    w.UndoStack().undo();

    // 最大値 on a block of countries 1 and 2: each field's own maximum.
    Select(w, Countries, 1, grid.Column(Countries, "規模"), 2, grid.Column(Countries, "金銭"));
    w.SetMaximum();
    TBytes maxima;
    for (int r = 1; r <= 2; ++r) {
        const int32_t base = 124415 + 9298 * r;
        maxima.insert(maxima.end(), {{base + 22, 9},
                                     {base + 23, 0x20},
                                     {base + 24, 0x03},
                                     {base + 25, 0x50},
                                     {base + 26, 0xC3}});
    }
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, maxima));
    w.UndoStack().undo();
    EXPECT_EQ(grid.Image(), grid.Original);

    // 全員Ｍａｘ on generals 0 to 2; unticking one puts back its bytes from the file.
    Select(w, Generals, 0, loyalty, 2, loyalty);
    w.TickAll();
    TBytes ticked;
    for (int r = 0; r <= 2; ++r)
        ticked.insert(ticked.end(), {{4318 + 55 * r + 47, 255}, {4318 + 55 * r + 48, 255}});
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, ticked));
    TTableModel& generals = w.Model(Generals);
    EXPECT_EQ(generals.index(1, proficiency).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    ASSERT_TRUE(
        generals.setData(generals.index(1, proficiency), Qt::Unchecked, Qt::CheckStateRole));
    ticked.erase(ticked.begin() + 2, ticked.begin() + 4);
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, ticked));
    EXPECT_EQ(w.UndoStack().count(), 2);
    // The switch takes 255 255 or the file's bytes, nothing else.
    EXPECT_FALSE(generals.setData(generals.index(1, proficiency), 7));
    EXPECT_FALSE(generals.Apply({{1, proficiency, 0x0101}}, QStringLiteral("x")));
}

TEST(GridModel, SortsByValueAndFiltersByName)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    QSortFilterProxyModel& countries = w.Proxy(Countries);
    const int defence = grid.Column(Countries, "防御");
    countries.sort(defence, Qt::DescendingOrder);
    EXPECT_EQ(countries.index(0, defence).data().toInt(), 60000);
    for (int r = 1; r < countries.rowCount(); ++r)
        EXPECT_GE(countries.index(r - 1, defence).data().toInt(),
                  countries.index(r, defence).data().toInt());
    countries.sort(TTableModel::NameColumn, Qt::AscendingOrder);
    for (int r = 1; r < countries.rowCount(); ++r)
        EXPECT_LE(countries.index(r - 1, 1).data().toString(),
                  countries.index(r, 1).data().toString());

    // An input method's composition filters nothing; the committed text does.
    QInputMethodEvent composing(QStringLiteral("みなみ"), {});
    QApplication::sendEvent(&w.Filter(), &composing);
    EXPECT_EQ(countries.rowCount(), 42);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("南"));
    QApplication::sendEvent(&w.Filter(), &committed);
    EXPECT_EQ(w.Filter().text(), QStringLiteral("南"));
    int expected = 0;
    for (int r = 0; r < 42; ++r)
        expected += Name(CountryTable, r).contains(QStringLiteral("南"));
    ASSERT_GT(expected, 0);
    EXPECT_EQ(countries.rowCount(), expected);
    for (int r = 0; r < countries.rowCount(); ++r)
        EXPECT_TRUE(countries.index(r, 1).data().toString().contains(QStringLiteral("南")));
    w.Filter().setText(QStringLiteral("abc"));
    ASSERT_EQ(countries.rowCount(), 1);
    EXPECT_EQ(countries.mapToSource(countries.index(0, 0)).row(), savefixture::CountryAsciiName);
    w.Filter().clear();
    EXPECT_EQ(countries.rowCount(), 42);
}

TEST(GridClipboard, CopiesTheTabAndTheSelectionAsTabSeparatedText)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.Tabs().setCurrentIndex(Generals);
    w.CopyTable();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 1 + 202 + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    EXPECT_EQ(lines[0],
              QStringLiteral(
                  "番号\t名前\t忠誠\t勲功\t政治\t戦闘\t知力\t歩兵\t弓兵\t騎馬\t水軍\t内政熟練度"));
    const QStringList general201 = lines[202].split('\t');
    ASSERT_EQ(general201.size(), 12);
    EXPECT_EQ(general201[0], QStringLiteral("201"));
    EXPECT_EQ(general201[1], Name(GeneralTable, 201));
    EXPECT_EQ(general201[2], QStringLiteral("200"));

    // Two cells apart: the span between them comes out empty.
    QSortFilterProxyModel& proxy = w.Proxy(Generals);
    QItemSelectionModel& selection = *w.View(Generals).selectionModel();
    selection.clearSelection();
    selection.select(proxy.index(2, 2), QItemSelectionModel::Select);
    selection.select(proxy.index(3, 4), QItemSelectionModel::Select);
    w.Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("%1\t\t\n\t\t%2\n")
                                                     .arg(proxy.index(2, 2).data().toInt())
                                                     .arg(proxy.index(3, 4).data().toInt()));
}

struct TPasteCase {
    const char* What;
    int Row;
    const char* Label; // the column of the top left cell
    QString Text;
    const char* Reason; // a part of the refusal
};

TEST(GridClipboard, APasteWithOneRefusedValueChangesNothing)
{
    const std::vector<TPasteCase> cases = {
        {"out of range", 0, "忠誠", QStringLiteral("10\t20\n30\t101\n"),
         "値が無効です。有効値は（0～100）です。"},
        {"a troop grade of 6", 5, "歩兵", QStringLiteral("5\t6"),
         "値が無効です。有効値は（0～5）です。"},
        {"text", 0, "忠誠", QStringLiteral("10\tabc"), "'abc' は整数ではありません"},
        {"full-width digits", 0, "忠誠", QStringLiteral("１２"), "は整数ではありません"},
        {"an empty cell", 0, "忠誠", QStringLiteral("1\t\t3"), "'' は整数ではありません"},
        {"past the last row", 200, "忠誠", QStringLiteral("1\n2\n3"), "収まりません"},
        {"past the last column", 0, "騎馬", QStringLiteral("1\t2\t3\t4"), "収まりません"},
        {"onto the proficiency", 0, "水軍", QStringLiteral("1\t255"),
         "この列には貼り付けられません"},
        {"onto the names", 0, "名前", QStringLiteral("1"), "この列には貼り付けられません"},
        {"nothing", 0, "忠誠", QString(), "値がありません"},
        {"a million lines", 0, "忠誠", QStringLiteral("1\n").repeated(1000000), "収まりません"},
        {"a million columns", 0, "忠誠", QStringLiteral("1\t").repeated(1000000), "収まりません"},
        {"ten million digits", 0, "忠誠", QStringLiteral("9").repeated(10000000),
         "'99999999999999999999…' は整数ではありません"},
        {"a number past 32 bits", 0, "忠誠", QStringLiteral("4294967296"),
         "'4294967296' は整数ではありません"},
        {"below zero", 0, "忠誠", QStringLiteral("-1"), "値が無効です。有効値は（0～100）です。"},
    };
    TGridHarness grid;
    for (const TPasteCase& c : cases) {
        Select(grid.Window, Generals, c.Row, grid.Column(Generals, c.Label), c.Row,
               grid.Column(Generals, c.Label));
        QApplication::clipboard()->setText(c.Text);
        grid.Boxes.clear();
        EXPECT_FALSE(grid.Window.Paste()) << c.What;
        EXPECT_EQ(grid.Image(), grid.Original) << c.What;
        EXPECT_EQ(grid.Window.UndoStack().count(), 0) << c.What;
        ASSERT_EQ(grid.Boxes.size(), 1u) << c.What;
        EXPECT_TRUE(grid.Boxes[0].Text.contains(QString::fromUtf8(c.Reason)))
            << c.What << ": " << grid.Boxes[0].Text.toStdString();
        EXPECT_TRUE(grid.Boxes[0].Text.endsWith(QStringLiteral("貼り付けはしませんでした。")))
            << c.What;
    }
}

TEST(GridClipboard, PastesABlockInTheViewsOrderAndOneValueIntoTheSelection)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    const int merit = grid.Column(Generals, "勲功");
    const int politics = grid.Column(Generals, "政治");
    QSortFilterProxyModel& proxy = w.Proxy(Generals);
    proxy.sort(TTableModel::IndexColumn, Qt::DescendingOrder); // 201, 200, ...
    Select(w, Generals, 0, merit, 0, merit);
    QApplication::clipboard()->setText(QStringLiteral("1\t2\r\n 3\t0x04\r\n"));
    ASSERT_TRUE(w.Paste());
    TBytes block = {{4318 + 55 * 201 + 40, 1},
                    {4318 + 55 * 201 + 36, 2},
                    {4318 + 55 * 200 + 40, 3},
                    {4318 + 55 * 200 + 36, 4}};
    std::sort(block.begin(), block.end());
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, block));
    EXPECT_EQ(w.UndoStack().count(), 1);
    w.UndoStack().undo();
    EXPECT_EQ(grid.Image(), grid.Original);

    Select(w, Generals, 10, merit, 12, politics);
    QApplication::clipboard()->setText(QStringLiteral("9\n"));
    ASSERT_TRUE(w.Paste());
    TBytes filled;
    for (int r = 201 - 12; r <= 201 - 10; ++r)
        filled.insert(filled.end(), {{4318 + 55 * r + 36, 9}, {4318 + 55 * r + 40, 9}});
    std::sort(filled.begin(), filled.end());
    EXPECT_EQ(Differences(grid.Original, grid.Image()), Changing(grid.Original, filled));

    // What was copied goes back where it came from: the values of a copy paste as they were.
    w.UndoStack().undo();
    Select(w, Generals, 20, merit, 22, politics);
    w.Copy();
    const QString copied = QApplication::clipboard()->text();
    Select(w, Generals, 30, merit, 30, merit);
    ASSERT_TRUE(w.Paste());
    for (int r = 0; r < 3; ++r)
        for (int c : {merit, politics})
            EXPECT_EQ(proxy.index(30 + r, c).data().toInt(), proxy.index(20 + r, c).data().toInt());
}

TEST(GridWindow, WritesTheImageAfterABackupAndClearsTheMarks)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    TTableModel& countries = w.Model(Countries);
    const int money = grid.Column(Countries, "金銭");
    ASSERT_TRUE(countries.setData(countries.index(6, money), 12345));
    EXPECT_TRUE(w.StatusText().contains(QStringLiteral("書き込んでいない変更: 1 件")));
    ASSERT_TRUE(w.Write());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_EQ(grid.Boxes[0].Text, QStringLiteral("データを書き換えました。"));
    const std::vector<uint8_t> written = testfiles::ReadBytes(grid.Path);
    EXPECT_EQ(Differences(grid.Original, written),
              Changing(grid.Original, {{180228, 0x39}, {180229, 0x30}}));
    EXPECT_EQ(testfiles::ReadBytes(grid.Dir / "User1.BAK"), grid.Original);
    EXPECT_EQ(w.ChangedCount(), 0);
    EXPECT_TRUE(w.StatusText().contains(QStringLiteral("書き込んでいない変更はありません")));
    EXPECT_FALSE(countries.index(6, money).data(TTableModel::ChangedRole).toBool());
    // The planted values outside their ranges went through the write untouched.
    EXPECT_EQ(written[505656] | written[505657] << 8, 60000);

    // An undo after the write is a change against the file again.
    w.UndoStack().undo();
    EXPECT_EQ(w.ChangedCount(), 1);
    EXPECT_EQ(countries.index(6, money).data().toInt(),
              grid.Original[180228] | grid.Original[180229] << 8);
}

TEST(GridWindow, AFailedWriteKeepsEveryChangeForTheNextTry)
{
    TGridHarness grid(false);
    const std::string folder = grid.Dir / "game";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string save = folder + "/User1.qf";
    testfiles::WriteBytes(save, grid.Original);
    ASSERT_TRUE(grid.Window.OpenFile(save));
    TTableModel& generals = grid.Window.Model(Generals);
    ASSERT_TRUE(generals.setData(generals.index(0, grid.Column(Generals, "忠誠")), 100));
    // The folder goes away under the loaded save: the save is gone (はい, write it anyway),
    // and nothing can be created there.
    ASSERT_EQ(std::rename(folder.c_str(), (grid.Dir / "moved").c_str()), 0);
    grid.Answers = {QMessageBox::Yes};
    EXPECT_FALSE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_TRUE(grid.Boxes[0].Text.endsWith(QStringLiteral("上書きしますか？")));
    EXPECT_EQ(grid.Boxes[1].Text, QString::fromStdString("ﾌｧｲﾙ " + save + " を作成できません"));
    EXPECT_EQ(grid.Window.ChangedCount(), 1);
    ASSERT_EQ(std::rename((grid.Dir / "moved").c_str(), folder.c_str()), 0);
    EXPECT_TRUE(grid.Window.Write());
    EXPECT_EQ(testfiles::ReadBytes(save)[4357], 100);
}

TEST(GridWindow, AsksBeforeClosingOnlyWithUnwrittenChanges)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.show();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(grid.Boxes.empty());

    w.show();
    TTableModel& generals = w.Model(Generals);
    ASSERT_TRUE(generals.setData(generals.index(2, grid.Column(Generals, "戦闘")), 1));
    grid.Answers = {QMessageBox::No};
    EXPECT_FALSE(w.close());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    const TShownBox& box = grid.Boxes[0];
    EXPECT_EQ(box.Text, QStringLiteral("書き込んでいない変更があります。書き込まずに閉じますか？"));
    EXPECT_EQ(box.Caption, QStringLiteral("確認"));
    EXPECT_EQ(box.Icon, QMessageBox::Question);
    EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.Default, QMessageBox::No);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.ChangedCount(), 1);

    grid.Answers = {QMessageBox::Yes};
    EXPECT_TRUE(w.close());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path), grid.Original);

    // Changed and changed back by undo: nothing is pending, nothing is asked.
    w.show();
    grid.Boxes.clear();
    w.UndoStack().undo();
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(grid.Boxes.empty());
}

TEST(GridWindow, RefusesFilesItCannotShowWholeAndKeepsTheLoadedOne)
{
    TGridHarness grid;
    TTableModel& countries = grid.Window.Model(Countries);
    ASSERT_TRUE(countries.setData(countries.index(1, grid.Column(Countries, "規模")), 0));
    const std::string shortSave = grid.Dir / "User2.qf";
    testfiles::WriteBytes(
        shortSave, std::vector<uint8_t>(grid.Original.begin(), grid.Original.begin() + 505742));
    const std::string fifo = grid.Dir / "User3.qf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = grid.Dir / "User4.qf";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::vector<std::pair<std::string, QString>> cases = {
        {shortSave, QStringLiteral("は短すぎます。")},
        {fifo, QStringLiteral("は開けません")},
        {folder, QStringLiteral("は開けません")},
        {grid.Dir / "missing.qf", QStringLiteral("は開けません")},
    };
    for (const auto& [path, text] : cases) {
        grid.Boxes.clear();
        grid.Answers = {QMessageBox::Yes};
        EXPECT_FALSE(grid.Window.OpenFile(path)) << path;
        ASSERT_EQ(grid.Boxes.size(), 2u) << path;
        EXPECT_TRUE(grid.Boxes[1].Text.contains(text))
            << path << ": " << grid.Boxes[1].Text.toStdString();
        EXPECT_EQ(grid.Window.Save().FileName(), grid.Path);
        EXPECT_EQ(grid.Window.ChangedCount(), 1);
    }
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
