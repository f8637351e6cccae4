// The grid and the clipboard: tab-separated text, one line per row, as spreadsheets copy and
// paste it. Copies read what the view shows (its order and filter); a paste is planned in full
// before anything changes, so one refused value refuses the whole block.
#pragma once

#include "tablemodel.h"

#include <QModelIndexList>
#include <QString>

class QItemSelectionModel;
class QSortFilterProxyModel;

// The selected cells as rows of the view: the span of their rows and columns, a cell that is
// not selected left empty.
QString SelectionTsv(const QSortFilterProxyModel& view, const QModelIndexList& selected);
// The header line, then every row the view shows, with every column.
QString TableTsv(const QSortFilterProxyModel& view);

struct TPastePlan {
    std::vector<TTableModel::TCellEdit> Edits; // in the source model's rows and columns
    QString Error;                             // why nothing may be pasted, or ""
};

// text laid down from the top left cell of the selection (or the current cell), rightwards
// and downwards in the view's order; one value alone fills every selected cell. Each value
// is converted as the editors' boxes convert their text, and checked against its range.
TPastePlan PlanPaste(const QSortFilterProxyModel& view, const TTableModel& model,
                     const QModelIndexList& selected, const QModelIndex& current,
                     const QString& text);
