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
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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

    // The editor shows 60000 as it is; leaving it untouched gives nothing back.
    TRangeDelegate delegate;
    QSignalSpy refused(&delegate, &TRangeDelegate::Refused);
    QWidget parent;
    const QModelIndex cell = countries.index(41, defence);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), cell));
    auto* box = qobject_cast<TCellSpinBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    delegate.setEditorData(box, cell);
    EXPECT_EQ(box->text(), QStringLiteral("60000"));
    delegate.setModelData(box, &countries, cell);
    EXPECT_EQ(cell.data().toInt(), 60000);
    EXPECT_EQ(grid.Window.UndoStack().count(), 0);
    // Typed past the range, or no number at all: refused with the field's range message, and
    // the cell and the box keep 60000.
    for (const QString text : {"801", "-1", "60001", "８０１", "99999999999", "-", ""}) {
        box->findChild<QLineEdit*>()->setText(text);
        delegate.setModelData(box, &countries, cell);
        EXPECT_EQ(cell.data().toInt(), 60000) << text.toStdString();
        EXPECT_EQ(box->text(), QStringLiteral("60000")) << text.toStdString();
        ASSERT_EQ(refused.size(), 1) << text.toStdString();
        EXPECT_EQ(refused.takeFirst().at(0).toString(),
                  QStringLiteral("値が無効です。有効値は（0～800）です。"));
    }
    EXPECT_EQ(grid.Window.UndoStack().count(), 0);
    // Full-width digits, as an input method's Japanese mode types them.
    box->findChild<QLineEdit*>()->setText(QStringLiteral("６５０"));
    delegate.setModelData(box, &countries, cell);
    EXPECT_EQ(cell.data().toInt(), 650);
    EXPECT_FALSE(cell.data(TTableModel::OutOfRangeRole).toBool());
    EXPECT_TRUE(refused.isEmpty());
}

// The cell's spin box: what it lets the person type, and where its arrows go.
TEST(GridView, TheCellEditorTakesWholeNumbersAndStepsWithinTheRange)
{
    TCellSpinBox box(0, 800);
    const std::vector<std::pair<QString, QValidator::State>> typed = {
        {QStringLiteral("150"), QValidator::Acceptable},
        {QStringLiteral("99999999999"), QValidator::Acceptable}, // refused when given, not cut
        {QStringLiteral("-5"), QValidator::Acceptable},
        {QStringLiteral("-"), QValidator::Intermediate},
        {QString(), QValidator::Intermediate},
        {QStringLiteral("1-"), QValidator::Invalid},
        {QStringLiteral("12a"), QValidator::Invalid},
        {QStringLiteral("1 2"), QValidator::Invalid},
        {QStringLiteral("１５０"), QValidator::Acceptable},
        {QStringLiteral("－５"), QValidator::Acceptable},
        {QStringLiteral("−５"), QValidator::Acceptable}, // the minus sign
        {QStringLiteral("－"), QValidator::Intermediate},
        {QStringLiteral("１ａ"), QValidator::Invalid},
        {QStringLiteral("１。"), QValidator::Invalid},
    };
    for (auto [text, state] : typed) {
        int pos = 0;
        EXPECT_EQ(box.validate(text, pos), state) << text.toStdString();
    }
    const struct {
        int32_t From;
        int Steps;
        int32_t To;
    } steps[] = {{5, 1, 6},       {5, -10, 0},      {799, 10, 800},
                 {60000, 1, 800}, {60000, -1, 799}, {-3, 1, 1}};
    for (const auto& s : steps) {
        box.SetValue(s.From);
        box.stepBy(s.Steps);
        EXPECT_EQ(box.text(), QString::number(s.To)) << s.From << " " << s.Steps;
    }
}

TEST(GridView, EditsACellFromTheKeyboardAndRefusesAValueOutOfItsRange)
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
        QApplication::processEvents(); // and the window shows a refusal once it has closed
    };
    const auto refusal = [&]() {
        ASSERT_EQ(grid.Boxes.size(), 1u);
        EXPECT_EQ(grid.Boxes[0].Text, QStringLiteral("値が無効です。有効値は（0～100）です。"));
        EXPECT_EQ(grid.Boxes[0].Caption, QStringLiteral("入力確認"));
        EXPECT_EQ(grid.Boxes[0].Icon, QMessageBox::Information);
        grid.Boxes.clear();
    };
    // Typing starts the box with the first key; Return gives its value to the cell.
    type("77", Qt::Key_Return);
    EXPECT_EQ(grid.Image()[at], 77);
    EXPECT_TRUE(grid.Boxes.empty());
    // 150 in 0 to 100 is refused whole, never cut to 15: the cell keeps 77.
    type("150", Qt::Key_Return);
    refusal();
    EXPECT_EQ(grid.Image()[at], 77);
    EXPECT_EQ(QApplication::focusWidget(), &view); // the editor closed
    // Escape leaves the cell as it was.
    type("42", Qt::Key_Escape);
    EXPECT_EQ(grid.Image()[at], 77);
    EXPECT_TRUE(grid.Boxes.empty());
    EXPECT_EQ(w.UndoStack().count(), 1);
    // A write while the box is still open writes what it holds; a value it refuses is said
    // before the write's own message, and the file keeps the cell's value.
    view.setCurrentIndex(proxy.index(7, loyalty));
    QTest::keyClick(&view, '6');
    QTest::keyClick(QApplication::focusWidget(), '6');
    ASSERT_TRUE(w.Write());
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[at], 66);
    grid.Boxes.clear();
    view.setCurrentIndex(proxy.index(7, loyalty));
    QTest::keyClick(&view, '1');
    QTest::keyClicks(QApplication::focusWidget(), "01");
    ASSERT_TRUE(grid.Window.Write());
    ASSERT_EQ(grid.Boxes.size(), 2u);
    EXPECT_EQ(grid.Boxes[0].Text, QStringLiteral("値が無効です。有効値は（0～100）です。"));
    EXPECT_EQ(grid.Boxes[1].Text, QStringLiteral("データを書き換えました。"));
    EXPECT_EQ(testfiles::ReadBytes(grid.Path)[at], 66);
}

// Each value column is as wide as its editor with the widest value it holds or may be given:
// the box's arrows hide no digit. With the cursor after the last digit, the line's left edge
// is still before the first one.
TEST(GridView, TheEditorShowsTheWidestValueOfEachColumnWhole)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int tab : {Countries, Generals}) {
        w.Tabs().setCurrentIndex(tab);
        TTableModel& model = w.Model(tab);
        TFrozenTableView& view = w.View(tab);
        for (int c = TTableModel::FirstValueColumn; c < model.columnCount(); ++c) {
            const TFieldDef* field = model.Field(c);
            if (!field)
                continue;
            // The widest of the range's edges and of the values stored (60000 in a 0 to 800 word).
            int row = 0;
            QString widest = QString::number(field->Max);
            for (int r = 0; r < model.rowCount(); ++r) {
                const QString shown = model.index(r, c).data().toString();
                if (view.fontMetrics().horizontalAdvance(shown) >
                    view.fontMetrics().horizontalAdvance(widest))
                    widest = shown, row = r;
            }
            if (widest == QString::number(field->Max))
                ASSERT_TRUE(model.setData(model.index(row, c), field->Max));
            const QModelIndex cell = w.Proxy(tab).mapFromSource(model.index(row, c));
            static_cast<QTableView&>(view).scrollTo(cell);
            view.setCurrentIndex(cell);
            view.edit(cell);
            auto* box = qobject_cast<TCellSpinBox*>(QApplication::focusWidget());
            ASSERT_TRUE(box) << "no editor for " << model.ColumnLabel(c).toStdString();
            auto* line = box->findChild<QLineEdit*>();
            EXPECT_EQ(line->text(), widest);
            line->end(false);
            box->grab(); // the line scrolls its text as it paints
            EXPECT_EQ(line->cursorPositionAt(QPoint(0, line->height() / 2)), 0)
                << model.ColumnLabel(c).toStdString() << ": " << widest.toStdString() << " in "
                << view.columnWidth(c) << " pixels";
            QTest::keyClick(box, Qt::Key_Escape);
            w.UndoStack().undo();
        }
    }
}

// The grid's face: the program's, with the names' Japanese glyphs.
QFont GridFace()
{
    QFont face(QStringLiteral("IPAPGothic"));
    face.setPixelSize(13);
    return face;
}

// The columns are as wide as Qt makes them when it measures every cell with its delegate, on
// each tab when it is first shown after a load: the tab in sight at once, the other when it
// is turned to. The save holds values wider than their range (60000 in a defence word) and
// names of every width; the second save has no names, so that a tab laid out for the first
// one and not again shows too wide a name column.
TEST(GridView, ColumnsAreAsWideAsQtMeasuresEveryCellOnEachTabWhenShown)
{
    TGridHarness grid(false);
    TGridWindow& w = grid.Window;
    w.setFont(GridFace());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto widths = [&](int tab) {
        std::vector<int> each;
        for (int c = 0; c < w.Proxy(tab).columnCount(); ++c)
            each.push_back(w.View(tab).columnWidth(c));
        return each;
    };
    // Qt's own measure, the grid's widths put back after it.
    const auto measuredByQt = [&](int tab) {
        const std::vector<int> fitted = widths(tab);
        w.View(tab).resizeColumnsToContents();
        const std::vector<int> measured = widths(tab);
        for (size_t c = 0; c < fitted.size(); ++c)
            w.View(tab).setColumnWidth(static_cast<int>(c), fitted[c]);
        return measured;
    };
    std::vector<uint8_t> nameless = savefixture::MakeSave();
    for (const TTableDef* table : {&CountryTable, &GeneralTable})
        for (int32_t r = 0; r < table->Count; ++r)
            std::fill_n(nameless.begin() + table->RecordBase(r),
                        savefixture::Names(*table)[static_cast<size_t>(r)].Field.size(), 0);
    const std::string second = grid.Dir / "User2.qf";
    testfiles::WriteBytes(second, nameless);

    ASSERT_TRUE(w.OpenFile(grid.Path));
    EXPECT_EQ(widths(Countries), measuredByQt(Countries));
    w.Tabs().setCurrentIndex(Generals);
    EXPECT_EQ(widths(Generals), measuredByQt(Generals));
    const int wideName = w.View(Countries).columnWidth(TTableModel::NameColumn);

    ASSERT_TRUE(w.OpenFile(second));
    EXPECT_EQ(widths(Generals), measuredByQt(Generals));
    w.Tabs().setCurrentIndex(Countries);
    EXPECT_LT(w.View(Countries).columnWidth(TTableModel::NameColumn), wideName);
    EXPECT_EQ(widths(Countries), measuredByQt(Countries));
}

// The headers keep the sizes Qt measures for them, though they measure each section once:
// each header of both tabs (the main view's and the frozen one's) against a plain header over
// the same model, as loaded, after its sections' widths changed, in a larger face, without
// the sort mark and with a new style.
TEST(GridView, TheHeadersAreAsHighAndTheirSectionsAsWideAsQtMeasuresThem)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.setFont(GridFace());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto expectQtsSizes = [&](const char* when) {
        for (int tab : {Countries, Generals}) {
            w.Tabs().setCurrentIndex(tab);
            for (QTableView* view :
                 {static_cast<QTableView*>(&w.View(tab)), w.View(tab).FrozenView()}) {
                QHeaderView& header = *view->horizontalHeader();
                QHeaderView plain(Qt::Horizontal);
                plain.setModel(view->model());
                plain.setFont(header.font());
                plain.setStyle(header.style());
                plain.setSortIndicatorShown(header.isSortIndicatorShown());
                for (int c = 0; c < header.count(); ++c) {
                    plain.setSectionHidden(c, header.isSectionHidden(c));
                    plain.resizeSection(c, header.sectionSize(c));
                    EXPECT_EQ(header.sectionSizeHint(c), plain.sectionSizeHint(c))
                        << when << ", tab " << tab << ", column " << c;
                }
                // The table takes the header's height from its size; Qt keeps the width of an
                // earlier measure until a section's width changes, and no table uses it.
                EXPECT_EQ(header.sizeHint().height(), plain.sizeHint().height())
                    << when << ", tab " << tab;
                EXPECT_EQ(header.height(), plain.sizeHint().height()) << when << ", tab " << tab;
            }
        }
    };
    expectQtsSizes("as loaded");

    for (int tab : {Countries, Generals})
        for (int c = 0; c < w.Proxy(tab).columnCount(); ++c)
            w.View(tab).setColumnWidth(c, 20 + 3 * c);
    expectQtsSizes("narrowed");

    QFont larger = GridFace();
    larger.setPixelSize(21);
    w.setFont(larger);
    QTest::qWait(20); // the views lay their headers out again
    expectQtsSizes("in a larger face");

    for (int tab : {Countries, Generals})
        for (QTableView* view : {static_cast<QTableView*>(&w.View(tab)), w.View(tab).FrozenView()})
            view->setSortingEnabled(false);
    QTest::qWait(20);
    expectQtsSizes("without the sort mark");

    // A style that leaves more room around a header's text, for the whole program as a
    // desktop's setting would; the program's own afterwards.
    class TWideHeaderMargins : public QProxyStyle {
    public:
        using QProxyStyle::QProxyStyle;
        int pixelMetric(PixelMetric metric, const QStyleOption* option,
                        const QWidget* widget) const override
        {
            return metric == PM_HeaderMargin ? 12
                                             : QProxyStyle::pixelMetric(metric, option, widget);
        }
    };
    const QString own = QApplication::style()->name();
    QApplication::setStyle(new TWideHeaderMargins(QStyleFactory::create(own)));
    QTest::qWait(20);
    expectQtsSizes("in another style");
    QApplication::setStyle(own);
}

// Each kind of cell looks as Qt's own delegate draws it: the index, the name, a plain value,
// a change not yet written, a value outside its range, the switch with its check, each with
// and without the selection and the focus, in an active window and an inactive one, and
// numbers too wide for a column narrowed by hand, which are cut.
TEST(GridView, EveryKindOfCellLooksAsQtsOwnDelegateDrawsIt)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.setFont(GridFace());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QWidget other;
    for (int tab : {Countries, Generals}) {
        w.Tabs().setCurrentIndex(tab);
        TTableModel& model = w.Model(tab);
        TFrozenTableView& view = w.View(tab);
        QTableView& frozen = *view.FrozenView();
        const int first = TTableModel::FirstValueColumn;
        for (int r = 0; r < model.rowCount(); r += 3)
            ASSERT_TRUE(model.setData(model.index(r, first + 1), r % 2));
        view.setColumnWidth(first + 2, 14);
        Select(w, tab, 1, 0, 4, first + 3);
        view.setCurrentIndex(w.Proxy(tab).index(2, first + 1));
        view.setFocus();
        QTest::qWait(20);
        QAbstractItemDelegate* values = view.itemDelegate();
        QAbstractItemDelegate* frozenCells = frozen.itemDelegate();
        QStyledItemDelegate plain;
        const auto drawnByQt = [&]() {
            view.setItemDelegate(&plain);
            frozen.setItemDelegate(&plain);
            const QImage image = view.grab().toImage();
            view.setItemDelegate(values);
            frozen.setItemDelegate(frozenCells);
            return image;
        };
        for (bool active : {true, false}) {
            if (!active) {
                other.show();
                other.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
            }
            for (bool end : {false, true}) {
                view.verticalScrollBar()->setValue(end ? view.verticalScrollBar()->maximum() : 0);
                const QImage ours = view.grab().toImage();
                const QImage qts = drawnByQt();
                ASSERT_FALSE(ours.isNull());
                EXPECT_TRUE(ours == qts) << "tab " << tab << (active ? " active" : " inactive")
                                         << (end ? " at the end" : " at the top");
            }
        }
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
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
        {"full-width digits out of range", 0, "忠誠", QStringLiteral("１０１"),
         "値が無効です。有効値は（0～100）です。"},
        {"a full-width minus", 0, "忠誠", QStringLiteral("－１"),
         "値が無効です。有効値は（0～100）です。"},
        {"a full-width letter", 0, "忠誠", QStringLiteral("５ｘ"), "'５ｘ' は整数ではありません"},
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

// A spreadsheet typed on a Japanese keyboard holds full-width digits and minus signs.
TEST(GridClipboard, PastesFullWidthDigitsAsTheirNumbers)
{
    const std::vector<std::pair<QString, int32_t>> cases = {
        {QStringLiteral("１２"), 12}, {QStringLiteral("１００"), 100}, {QStringLiteral("０"), 0},
        {QStringLiteral("－０"), 0},  {QStringLiteral("−０"), 0},      {QStringLiteral(" ７ "), 7},
        {QStringLiteral("4２"), 42},
    };
    TGridHarness grid;
    TTableModel& generals = grid.Window.Model(Generals);
    const int loyalty = grid.Column(Generals, "忠誠");
    for (const auto& [text, value] : cases) {
        Select(grid.Window, Generals, 6, loyalty, 6, loyalty);
        QApplication::clipboard()->setText(text);
        EXPECT_TRUE(grid.Window.Paste()) << text.toStdString();
        EXPECT_EQ(generals.index(6, loyalty).data().toInt(), value) << text.toStdString();
        EXPECT_TRUE(grid.Boxes.empty()) << text.toStdString();
        grid.Window.UndoStack().undo();
        EXPECT_EQ(grid.Image(), grid.Original) << text.toStdString();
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

// Names that a spreadsheet would run as a formula or strip go out with one apostrophe before
// them, numbers as they are; the copy pastes back onto its rows, its names checked against
// them (one apostrophe dropped) and only the values changed in between written.
TEST(GridClipboard, GuardsNamesForSpreadsheetsAndTakesTheCopyBack)
{
    TGridHarness grid(false);
    const struct {
        int Record;
        std::string Name;
        QString Copied;
    } names[] = {
        {10, "=1+2", QStringLiteral("'=1+2")}, {11, "-3", QStringLiteral("'-3")},
        {12, "@A", QStringLiteral("'@A")},     {13, "'B", QStringLiteral("''B")},
        {14, "+C", QStringLiteral("'+C")},     {15, "D=", QStringLiteral("D=")},
    };
    for (const auto& n : names)
        for (int32_t i = 0; i < GeneralTable.NameLength; ++i)
            grid.Original[static_cast<size_t>(GeneralTable.RecordBase(n.Record) + i)] =
                i < int32_t(n.Name.size()) ? uint8_t(n.Name[static_cast<size_t>(i)]) : 0;
    testfiles::WriteBytes(grid.Path, grid.Original);
    TGridWindow& w = grid.Window;
    ASSERT_TRUE(w.OpenFile(grid.Path));
    const int last = w.Model(Generals).columnCount() - 1;
    const int loyalty = grid.Column(Generals, "忠誠");
    Select(w, Generals, 10, 0, 15, last);
    w.Copy();
    const QString copy = QApplication::clipboard()->text();
    const QStringList lines = copy.split('\n');
    ASSERT_EQ(lines.size(), 6 + 1);
    for (size_t i = 0; i < std::size(names); ++i) {
        const QStringList cells = lines[int(i)].split('\t');
        ASSERT_EQ(cells.size(), last + 1);
        EXPECT_EQ(cells[0], QString::number(names[i].Record));
        EXPECT_EQ(cells[1], names[i].Copied);
        EXPECT_EQ(
            cells[loyalty],
            QString::number(w.Model(Generals).index(names[i].Record, loyalty).data().toInt()));
    }
    w.Tabs().setCurrentIndex(Generals);
    w.CopyTable();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("\n10\t'=1+2\t")));

    // Back onto its own rows, and the whole table at the top left: nothing to change.
    const QString table = QApplication::clipboard()->text();
    for (const auto& [text, row] : std::vector<std::pair<QString, int>>{{copy, 10}, {table, 0}}) {
        QApplication::clipboard()->setText(text);
        Select(w, Generals, row, 0, row, 0);
        EXPECT_TRUE(w.Paste()) << row;
        ASSERT_TRUE(grid.Boxes.empty()) << grid.Boxes[0].Text.toStdString();
        EXPECT_EQ(w.UndoStack().count(), 0);
    }
    // A value changed in the spreadsheet comes back alone.
    QStringList edited = lines;
    QStringList first = edited[0].split('\t');
    const int32_t at = 4318 + 55 * 10 + 39;
    first[loyalty] = QString::number(grid.Original[at] == 99 ? 98 : 99);
    edited[0] = first.join('\t');
    QApplication::clipboard()->setText(edited.join('\n'));
    Select(w, Generals, 10, 0, 10, 0);
    ASSERT_TRUE(w.Paste());
    EXPECT_EQ(Differences(grid.Original, grid.Image()),
              TBytes({{at, uint8_t(first[loyalty].toInt())}}));
    w.UndoStack().undo();
    // One row off, the names do not match the rows they land on: nothing is pasted.
    Select(w, Generals, 11, 0, 11, 0);
    EXPECT_FALSE(w.Paste());
    ASSERT_EQ(grid.Boxes.size(), 1u);
    EXPECT_TRUE(
        grid.Boxes[0].Text.contains(QStringLiteral("の番号: この列には貼り付けられません。")))
        << grid.Boxes[0].Text.toStdString();
    EXPECT_EQ(grid.Image(), grid.Original);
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

// The generals' table is made when its tab is first shown, after the load: everything done
// there as a player does it works as on the first tab. A filter typed before, the tab turned
// by its key, a sort by a click on a header, a selection by the keyboard and the actions it
// enables, a bulk edit, the count of unwritten changes, undo and redo by their keys, the write.
TEST(GridWindow, TheTabShownLaterFiltersSortsEditsUndoesAndWritesAsTheFirst)
{
    TGridHarness grid;
    TGridWindow& w = grid.Window;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const QString part = QStringLiteral("田中");
    int named = 0;
    for (int r = 0; r < GeneralTable.Count; ++r)
        named += Name(GeneralTable, r).contains(part);
    ASSERT_GT(named, 1);
    ASSERT_LT(named, GeneralTable.Count);
    w.Filter().setFocus();
    QInputMethodEvent typed; // as an input method commits the Japanese typed
    typed.setCommitString(part);
    QApplication::sendEvent(&w.Filter(), &typed);
    QTest::keyClick(&w, Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(w.Tabs().currentIndex(), Generals);
    TFrozenTableView& view = w.View(Generals);
    QTest::qWait(20);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(w.Filter().hasFocus()); // the person was typing
    EXPECT_EQ(view.model()->rowCount(), named);
    w.Filter().clear();
    EXPECT_EQ(view.model()->rowCount(), GeneralTable.Count);

    QSortFilterProxyModel& proxy = w.Proxy(Generals);
    const int loyalty = grid.Column(Generals, "忠誠");
    QHeaderView& header = *view.horizontalHeader();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(loyalty) + 5, header.height() / 2));
    ASSERT_EQ(proxy.sortColumn(), loyalty);
    EXPECT_EQ(view.FrozenView()->horizontalHeader()->sortIndicatorSection(), loyalty);
    for (int r = 1; r < proxy.rowCount(); ++r)
        ASSERT_LE(proxy.index(r - 1, loyalty).data().toInt(),
                  proxy.index(r, loyalty).data().toInt());

    view.setFocus();
    view.setCurrentIndex(proxy.index(0, loyalty));
    QAction* bulk = nullptr;
    for (QAction* action : w.findChildren<QAction*>())
        if (action->text() == QStringLiteral("一括設定(&B)…"))
            bulk = action;
    ASSERT_TRUE(bulk);
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(bulk->isEnabled());
    w.AskBulkValue = [&](const TTableModel&, int& column, int32_t& value) {
        EXPECT_EQ(column, loyalty);
        value = 99;
        return true;
    };
    bulk->trigger();
    TBytes set;
    for (int r = 0; r < 3; ++r)
        set.emplace_back(4318 + 55 * proxy.mapToSource(proxy.index(r, 0)).row() + 39, 99);
    std::sort(set.begin(), set.end());
    const TBytes changing = Changing(grid.Original, set);
    ASSERT_FALSE(changing.empty());
    EXPECT_EQ(Differences(grid.Original, grid.Image()), changing);
    EXPECT_TRUE(
        w.StatusText().contains(QStringLiteral("書き込んでいない変更: %1 件").arg(changing.size())))
        << w.StatusText().toStdString();
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid.Image(), grid.Original);
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Differences(grid.Original, grid.Image()), changing);

    ASSERT_TRUE(w.Write());
    EXPECT_EQ(Differences(grid.Original, testfiles::ReadBytes(grid.Path)), changing);
    EXPECT_EQ(w.ChangedCount(), 0);

    // Turned to from the first table, the keys go on to the table made.
    TGridHarness second;
    second.Window.show();
    second.Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second.Window));
    second.Window.View(Countries).setFocus();
    QTest::keyClick(&second.Window, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(second.Window.View(Generals).hasFocus());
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

// A path longer than the status line is cut in its middle: its first folders and the file's
// name stay in sight, the count of changes beside it too, and its tooltip holds it whole.
TEST(GridWindow, TheStatusLineCutsALongPathInItsMiddle)
{
    TGridHarness grid(false);
    std::string folder = grid.Dir.Path();
    for (int i = 0; i < 6; ++i) {
        folder += "/セーブデータのフォルダー" + std::to_string(i);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string save = folder + "/User1.qf";
    testfiles::WriteBytes(save, grid.Original);
    TGridWindow& w = grid.Window;
    w.resize(700, 400);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.OpenFile(save));
    QApplication::processEvents();
    const QString whole = QString::fromStdString(save);
    auto* label = w.findChild<QLabel*>(QStringLiteral("FileLabel"));
    auto* changed = w.findChild<QLabel*>(QStringLiteral("ChangedLabel"));
    ASSERT_TRUE(label && changed);
    const QString shown = label->text();
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_TRUE(w.StatusText().startsWith(whole));
    ASSERT_EQ(shown.count(QChar(0x2026)), 1) << shown.toStdString();
    const QString head = shown.section(QChar(0x2026), 0, 0);
    const QString tail = shown.section(QChar(0x2026), 1);
    EXPECT_TRUE(whole.startsWith(head) && head.size() > 5) << shown.toStdString();
    EXPECT_TRUE(whole.endsWith(tail) && tail.endsWith(QStringLiteral("/User1.qf")))
        << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_LE(label->geometry().right(), changed->geometry().left());
    EXPECT_GE(changed->width(), changed->sizeHint().width());

    // Room enough: the path whole.
    w.resize(label->fontMetrics().horizontalAdvance(whole) + changed->sizeHint().width() + 100,
             400);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), whole);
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
