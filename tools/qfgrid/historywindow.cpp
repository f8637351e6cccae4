/*
 * Lists the earlier states of one save, compares the picked one with the file on disk and hands a
 * restore to the grid. Refresh fills FStates and then adds one list item per state in the same
 * order, so a list row is also an index into FStates; Picked depends on that. A change of the
 * current item runs ShowDifferences, which loads both files afresh for each comparison.
 * RestorePicked leaves the question and the writing to TGridWindow::RestoreState, and reads the
 * list again when that succeeds.
 */
#include "historywindow.h"

#include "gridsave.h"
#include "gridwindow.h"
#include "qtkit/pathtext.h"
#include "savefile/tables.h"
#include "tablemodel.h"

#include "rtl/codec.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* NewList(QWidget* parent, const char* name, const QStringList& headers)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromUtf8(name));
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    // Qt then measures one row and takes its height for the rest, which holds while each cell is a
    // single line of text.
    list->setUniformRowHeights(true);
    list->setHeaderLabels(headers);
    // Numbers stand right under their headers; only a note may run on to the edge.
    list->header()->setStretchLastSection(false);
    list->header()->setMinimumSectionSize(48);
    return list;
}

// Each column as wide as its texts, with a margin that keeps the numbers apart.
void FitColumns(QTreeWidget& list)
{
    for (int c = 0; c < list.columnCount(); ++c) {
        // The width is first measured again from the texts, so the 12 pixels are not added up when
        // the columns are fitted repeatedly.
        list.resizeColumnToContents(c);
        list.setColumnWidth(c, list.columnWidth(c) + 12);
    }
}

// The letter after & in text becomes an Alt key that moves the focus to buddy: (&V) gives Alt+V.
QLabel* Buddy(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

QString LocalTimeText(int64_t nanoseconds)
{
    // The integer division drops what is below a millisecond and the format drops the rest of the
    // second: 1,999,999,999 ns becomes 1999 ms and shows as second 1.
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString StateName(const TSaveState& state)
{
    // Both texts go into one arg call, which fills the places in a single pass, so a %2 inside a
    // file name stays as it is.
    if (state.Backup)
        return QStringLiteral("バックアップ %1（%2）")
            .arg(QFileInfo(PathText(state.Path)).fileName(), LocalTimeText(state.Time));
    return QStringLiteral("%1 番の版（%2）").arg(state.Number).arg(LocalTimeText(state.Time));
}

THistoryWindow::THistoryWindow(TGridWindow& grid, const AnsiString& path)
    : QDialog(&grid),
      FGrid(grid),
      FPath(path),
      FNote(new QLabel(this)),
      FList(NewList(this, "StateList",
                    {QStringLiteral("番号"), QStringLiteral("日時"), QStringLiteral("大きさ"),
                     QStringLiteral("今と異なる値"), QStringLiteral("備考")})),
      FSummary(new QLabel(this)),
      FDifferences(NewList(this, "DifferenceList",
                           {QStringLiteral("記録"), QStringLiteral("項目"),
                            QStringLiteral("この版"), QStringLiteral("今")})),
      FRestore(new QPushButton(QStringLiteral("この版に戻す(&R)"), this))
{
    setWindowTitle(QStringLiteral("履歴 - %1").arg(QFileInfo(PathText(path)).fileName()));
    FNote->setWordWrap(true);
    FList->setObjectName(QStringLiteral("StateList"));
    FRestore->setObjectName(QStringLiteral("RestoreButton"));
    // QDialog turns Enter into a click on its default button, and an autoDefault button can become
    // that one. With it off on both buttons, Enter in the list starts one restore through
    // itemActivated and clicks nothing besides.
    FRestore->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole neither accepts nor rejects the dialog, so it stays open after a restore and can
    // show the new list.
    buttons->addButton(FRestore, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FRestore, &QPushButton::clicked, this, [this]() { RestorePicked(); });
    connect(FList, &QTreeWidget::currentItemChanged, this, [this]() { ShowDifferences(); });
    // Enter on a version is the button: the list has the keys, the button the meaning.
    connect(FList, &QTreeWidget::itemActivated, this, [this]() { RestorePicked(); });

    auto* column = new QVBoxLayout(this);
    column->addWidget(FNote);
    column->addWidget(Buddy(QStringLiteral("版とバックアップ(&V):"), FList, this));
    column->addWidget(FList, 2);
    column->addWidget(Buddy(QStringLiteral("今のファイルとの違い(&D):"), FDifferences, this));
    column->addWidget(FDifferences, 3);
    column->addWidget(FSummary);
    column->addWidget(buttons);
    resize(680, 560);
    // Comes last, because filling the list also fills the differences and the summary and sets the
    // button, which must all exist by then.
    Refresh();
}

void THistoryWindow::Refresh()
{
    // The outcome is looked at after the list is filled, so any states left in FStates are shown
    // together with the failure message.
    const TOutcome listed = ListSaveStates(FPath, true, FStates);
    FList->clear();
    // Gives the size its digit groups: 12345 is shown as 12,345 バイト.
    const QLocale locale(QLocale::Japanese, QLocale::Japan);
    for (const TSaveState& state : FStates) {
        QStringList cells = {
            state.Backup ? QString() : QString::number(state.Number), LocalTimeText(state.Time),
            QStringLiteral("%1 バイト").arg(locale.toString(static_cast<qlonglong>(state.Size))),
            state.Differing < 0 ? QStringLiteral("-") : QString::number(state.Differing),
            state.Backup ? QStringLiteral("バックアップ（%1）")
                               .arg(QFileInfo(PathText(state.Path)).fileName())
            : state.First ? QStringLiteral("最初の版（元のセーブデータ）")
                          : QString()};
        auto* item = new QTreeWidgetItem(FList, cells);
        for (int c : {0, 2, 3})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    FitColumns(*FList);
    if (!listed.Ok)
        FNote->setText(FromAnsi(listed.Message));
    else if (FStates.empty())
        FNote->setText(
            QStringLiteral("%1 の履歴はまだありません。書き込むたびに、書き込む前の状態が"
                           "ここに残ります。")
                .arg(PathText(FPath)));
    else
        FNote->setText(QStringLiteral("%1 の前の状態です。番号は新しい順で、1 が最も新しい版です。"
                                      "戻す前の状態も履歴に残るので、戻したことは 1 番の版に戻して"
                                      "取り消せます。")
                           .arg(PathText(FPath)));
    if (!FStates.empty())
        FList->setCurrentItem(FList->topLevelItem(0));
    // In an empty list no item becomes current, so this call is what clears the old differences
    // and disables the button.
    ShowDifferences();
    FList->setFocus();
}

// The pointer goes into FStates and is valid until the next Refresh.
const TSaveState* THistoryWindow::Picked() const
{
    // Gives -1 when nothing is current. The row is also checked against the size of FStates, which
    // Refresh replaces before it rebuilds the list.
    const int row = FList->currentItem() ? FList->indexOfTopLevelItem(FList->currentItem()) : -1;
    return row >= 0 && static_cast<size_t>(row) < FStates.size()
               ? &FStates[static_cast<size_t>(row)]
               : nullptr;
}

void THistoryWindow::ShowDifferences()
{
    // Cleared before the early returns, so the rows of the state picked before never stay under a
    // new one.
    FDifferences->clear();
    const TSaveState* state = Picked();
    FRestore->setEnabled(state != nullptr);
    if (!state) {
        FSummary->clear();
        return;
    }
    // The file on disk now, not the grid's cells: a restore replaces the file.
    TZubFileDump then(nullptr), now(nullptr);
    // The restore button stays enabled when this fails: a file that cannot be compared may be the
    // very reason to go back.
    if (!LoadSaveTables(then, state->Path) || !LoadSaveTables(now, FPath)) {
        FSummary->setText(
            QStringLiteral(
                "%1 と今のファイルは、どちらかがセーブデータとして読めないので比べられません。")
                .arg(StateName(*state)));
        return;
    }
    const std::vector<TValueDifference> differences = ValueDifferences(then, now, GridTables());
    for (const TValueDifference& d : differences) {
        const TFieldRef& f = d.Field;
        // The name comes from the present file, so a record renamed since that state appears under
        // its present name.
        const QString record =
            QStringLiteral("%1 %2 %3")
                .arg(QString::fromUtf8(f.Table->Word), QString::number(f.Record),
                     FromAnsi(DecodeCP932(ReadRecordName(now, *f.Table, f.Record))));
        auto* item =
            new QTreeWidgetItem(FDifferences, {record, FromAnsi(TSaveRecords::FieldLabel(f)),
                                               FromAnsi(TSaveRecords::ValueText(f, d.Then)),
                                               FromAnsi(TSaveRecords::ValueText(f, d.Now))});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    FitColumns(*FDifferences);
    // Counts values, not records: two fields that differ in one record are two rows and count as
    // 2.
    FSummary->setText(
        differences.empty()
            ? QStringLiteral("%1 の値は今のファイルと同じです。").arg(StateName(*state))
            : QStringLiteral("%1 と今のファイルで異なる値: %2 個")
                  .arg(StateName(*state))
                  .arg(differences.size()));
}

// Reached from the button and from Enter in the list; without a picked state it does nothing and
// returns false.
bool THistoryWindow::RestorePicked()
{
    const TSaveState* state = Picked();
    if (!state)
        return false;
    const bool restored = FGrid.RestoreState(FPath, *state);
    // A restore changes both the history and the file compared with, so numbers and counts must be
    // read again. Refresh refills FStates, so state must not be used after it.
    if (restored)
        Refresh();
    return restored;
}
