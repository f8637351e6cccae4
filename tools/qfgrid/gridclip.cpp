#include "gridclip.h"

#include "rtl/sysutils.h"
#include "savefile/textrules.h"

#include <QSortFilterProxyModel>

#include <algorithm>
#include <set>

namespace {

QString CellText(const QSortFilterProxyModel& view, int row, int column)
{
    // A tab or a line break in a name would split its line: shown as a blank instead.
    QString text = view.index(row, column).data(Qt::DisplayRole).toString();
    text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return text;
}

// A name goes to a spreadsheet with the CSV guard, so that "=..." or "-..." is neither run as a
// formula nor stripped of its first character; numbers go as they are.
QString CopiedText(const QSortFilterProxyModel& view, int row, int column)
{
    const QString text = CellText(view, row, column);
    return column == TTableModel::NameColumn ? FromAnsi(GuardCsvText(ToAnsi(text))) : text;
}

// A refused value as the message names it: a clipboard may hold a whole book in one cell.
QString Quoted(const AnsiString& text)
{
    constexpr qsizetype MaxShown = 20;
    QString shown = QString::fromUtf8(
        text.data(), static_cast<qsizetype>(std::min<size_t>(text.size(), 4 * MaxShown)));
    if (shown.size() > MaxShown || text.size() > 4 * MaxShown)
        shown = shown.left(MaxShown) + QStringLiteral("…");
    return shown;
}

QString Heading(const QSortFilterProxyModel& view, int column)
{
    return view.headerData(column, Qt::Horizontal).toString();
}

// A line of the headings of the columns it lands on, from column on: a copy of the table, or
// of a spreadsheet's columns with their headings.
bool IsHeaderLine(const QSortFilterProxyModel& view, int column, QStringView line)
{
    const QList<QStringView> cells = line.split('\t');
    if (cells.size() > view.columnCount() - column)
        return false;
    for (int i = 0; i < cells.size(); ++i)
        if (cells[i] != Heading(view, column + i))
            return false;
    return true;
}

QString Refused(const QString& reason)
{
    return reason + QStringLiteral("\n貼り付けはしませんでした。");
}

} // namespace

QString SelectionTsv(const QSortFilterProxyModel& view, const QModelIndexList& selected)
{
    if (selected.isEmpty())
        return {};
    int top = selected.front().row(), bottom = top, left = selected.front().column(), right = left;
    std::set<std::pair<int, int>> cells;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
        cells.insert({index.row(), index.column()});
    }
    QString text;
    for (int row = top; row <= bottom; ++row) {
        QStringList line;
        for (int column = left; column <= right; ++column)
            line << (cells.count({row, column}) ? CopiedText(view, row, column) : QString());
        text += line.join('\t') + '\n';
    }
    return text;
}

QString TableTsv(const QSortFilterProxyModel& view)
{
    QStringList header;
    for (int c = 0; c < view.columnCount(); ++c)
        header << Heading(view, c);
    QString text = header.join('\t') + '\n';
    for (int r = 0; r < view.rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < view.columnCount(); ++c)
            line << CopiedText(view, r, c);
        text += line.join('\t') + '\n';
    }
    return text;
}

TPastePlan PlanPaste(const QSortFilterProxyModel& view, const TTableModel& model,
                     const QModelIndexList& selected, const QModelIndex& current,
                     const QString& text)
{
    TPastePlan plan;
    QModelIndex anchor = current;
    for (const QModelIndex& index : selected)
        if (!anchor.isValid() || index.row() < anchor.row() ||
            (index.row() == anchor.row() && index.column() < anchor.column()))
            anchor = index;
    if (!anchor.isValid()) {
        plan.Error = Refused(QStringLiteral("貼り付ける場所が選ばれていません。"));
        return plan;
    }
    // Spreadsheets end the last line with a line break, and Windows ones with CR LF.
    QString block = text;
    block.remove('\r');
    if (block.endsWith('\n'))
        block.chop(1);
    if (block.isEmpty()) {
        plan.Error = Refused(QStringLiteral("クリップボードに貼り付ける値がありません。"));
        return plan;
    }
    // The headings of a copied table are no values: the rows below them are pasted.
    const qsizetype firstBreak = block.indexOf('\n');
    if (firstBreak > 0 && IsHeaderLine(view, anchor.column(), QStringView(block).left(firstBreak)))
        block.remove(0, firstBreak + 1);
    // Measured before the text is split, so that a huge clipboard costs one pass and no copy.
    const int rowsLeft = view.rowCount() - anchor.row();
    const int columnsLeft = view.columnCount() - anchor.column();
    const qsizetype lines = block.count('\n') + 1;
    if (lines > rowsLeft) {
        plan.Error = Refused(QStringLiteral("%1 行の値は、選んだ行から下の %2 行に収まりません。")
                                 .arg(lines)
                                 .arg(rowsLeft));
        return plan;
    }
    std::vector<QStringList> grid;
    for (const QStringView line : QStringView(block).split('\n')) {
        if (line.count('\t') + 1 > columnsLeft) {
            plan.Error =
                Refused(QStringLiteral("%1 列の値は、選んだ列から右の %2 列に収まりません。")
                            .arg(line.count('\t') + 1)
                            .arg(columnsLeft));
            return plan;
        }
        QStringList cells;
        for (const QStringView cell : line.split('\t'))
            cells << cell.toString();
        grid.push_back(cells);
    }

    struct TTarget {
        QModelIndex View;
        QString Text;
    };
    std::vector<TTarget> targets;
    if (grid.size() == 1 && grid[0].size() == 1 && selected.size() > 1)
        for (const QModelIndex& index : selected)
            targets.push_back({index, grid[0][0]});
    else
        for (size_t r = 0; r < grid.size(); ++r)
            for (int c = 0; c < grid[r].size(); ++c)
                targets.push_back(
                    {view.index(anchor.row() + int(r), anchor.column() + c), grid[r][c]});

    for (const TTarget& t : targets) {
        const QModelIndex source = view.mapToSource(t.View);
        const QString where =
            QStringLiteral("%1 の%2: ")
                .arg(model.RecordLabel(source.row()), model.ColumnLabel(source.column()));
        if (!model.Field(source.column())) {
            // The index, the name and the switch of a copied row come back as they were copied:
            // they are checked against the row they land on, and change nothing.
            const QString pasted = source.column() == TTableModel::NameColumn
                                       ? FromAnsi(UnguardCsvText(ToAnsi(t.Text)))
                                       : t.Text;
            if (pasted == CellText(view, t.View.row(), t.View.column()))
                continue;
            plan.Error = Refused(where + QStringLiteral("この列には貼り付けられません。"));
            plan.Edits.clear();
            return plan;
        }
        int32_t value = 0;
        if (!ReadCellNumber(t.Text, value)) {
            plan.Error = Refused(
                where +
                QStringLiteral("'%1' は整数ではありません").arg(Quoted(Trim(ToAnsi(t.Text)))));
            plan.Edits.clear();
            return plan;
        }
        // A value pasted over itself is no change, and is not checked: a copy of a value
        // stored outside its range goes back where it came from.
        if (value != source.data(Qt::EditRole).toInt())
            plan.Edits.push_back({source.row(), source.column(), value});
    }
    const QString range = model.Check(plan.Edits);
    if (!range.isEmpty()) {
        plan.Error = Refused(range);
        plan.Edits.clear();
    }
    return plan;
}
