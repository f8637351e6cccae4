/*
 * Presents one table of the loaded save to Qt's views: a number column, a name column, then the
 * value columns. The model keeps no values of its own; data reads them from the shared TGridSave.
 * Edits go through Apply, which lets Check judge the whole set and then pushes one TEditCommand on
 * the shared undo stack. That command's redo and undo call Put, the place where cells are written
 * and the views told. Reload and MarksChanged are for changes made to the save outside the model.
 */
#include "tablemodel.h"

#include "savefile/textrules.h"

#include <QBrush>
#include <QColor>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace {

// Cell marks: a change not yet written, and a stored value outside its range.
const QColor ChangedPaper(255, 236, 153);
const QColor OutOfRangePaper(255, 205, 205);
const QColor OutOfRangeInk(170, 0, 0);

// One step of the undo history: a set of cells of one table, each with its value before and
// after. Qt calls redo() when the step is pushed.
class TEditCommand : public QUndoCommand {
public:
    TEditCommand(TTableModel& model, std::vector<TTableModel::TChange> changes, const QString& text)
        : QUndoCommand(text), FModel(model), FChanges(std::move(changes))
    {
    }
    void redo() override { FModel.Put(FChanges, true); }
    void undo() override { FModel.Put(FChanges, false); }

private:
    // The command stays on the undo stack with this reference, so the model must live as long as
    // its steps can be undone or redone.
    TTableModel& FModel;
    const std::vector<TTableModel::TChange> FChanges;
};

} // namespace

AnsiString ToAnsi(const QString& text)
{
    // The bytes are UTF-8, and the length is passed along, so a zero character inside the text
    // does not cut it short.
    const QByteArray bytes = text.toUtf8();
    return AnsiString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool ReadCellNumber(const QString& text, int32_t& value)
{
    return TryReadNumber(ToAnsi(text), value);
}

QString NarrowCellDigits(const QString& text) { return FromAnsi(NarrowDigits(ToAnsi(text))); }

// Table, save and undo stack are kept as references and must outlive the model.
TTableModel::TTableModel(const TTableDef& table, TGridSave& save, QUndoStack& undo, QObject* parent)
    : QAbstractTableModel(parent), FTable(table), FSave(save), FUndo(undo)
{
}

bool TTableModel::IsValueColumn(int column) const
{
    return column >= FirstValueColumn &&
           column < FirstValueColumn + TSaveRecords::ColumnCount(FTable);
}

bool TTableModel::IsSwitchColumn(int column) const
{
    return IsValueColumn(column) && TSaveRecords::IsSwitchColumn(FTable, CellColumn(column));
}

// Gives nullptr for the number, name and switch columns, so callers also use it as the test for a
// cell that holds a plain number with a range.
const TFieldDef* TTableModel::Field(int column) const
{
    if (!IsValueColumn(column) || IsSwitchColumn(column))
        return nullptr;
    return &FTable.Fields[static_cast<size_t>(CellColumn(column))];
}

QString TTableModel::RecordLabel(int row) const
{
    // Compares addresses, not contents: FTable must be the CountryTable object itself, since a
    // copy of it would be labelled 将軍.
    const QString kind = &FTable == &CountryTable ? QStringLiteral("国") : QStringLiteral("将軍");
    return kind + ' ' + QString::number(row) + ' ' + FromAnsi(FSave.Name(FTable, row));
}

QString TTableModel::ColumnLabel(int column) const
{
    return headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// The switch packs one byte per offset into a single number, lowest byte first: with two offsets,
// 2565 (10 * 256 + 5) gives "5 10" and 65535 gives "255 255".
QString TTableModel::SwitchText(int32_t value) const
{
    QStringList bytes;
    for (size_t i = 0; i < FTable.SwitchOffsets.size(); ++i)
        bytes << QString::number((value >> (8 * i)) & 0xFF);
    return bytes.join(' ');
}

bool TTableModel::OutOfRange(int row, int column) const
{
    const TFieldDef* field = Field(column);
    if (!field)
        return false;
    // Both limits belong to the range. Check refuses new values outside it, but a file may already
    // hold some, and those are what gets marked.
    const int32_t value = FSave.Value(Cell(row, column));
    return value < field->Min || value > field->Max;
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    // With no save loaded there are no rows, so checkIndex turns away every index and data, flags
    // and setData never ask the empty save for a value.
    return parent.isValid() || !FSave.Loaded() ? 0 : FTable.Count;
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FirstValueColumn + TSaveRecords::ColumnCount(FTable);
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row();
    const int column = index.column();
    if (column == IndexColumn) {
        // Sorting gets the number itself, not its text, so 10 comes after 9.
        if (role == Qt::DisplayRole || role == SortRole)
            return row;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (column == NameColumn) {
        if (role == Qt::DisplayRole || role == SortRole)
            return FromAnsi(FSave.Name(FTable, row));
        return {};
    }
    // From here on the column is a value column, because the number and name columns have returned
    // above.
    const int32_t value = FSave.Value(Cell(row, column));
    const bool changed = FSave.IsChanged(Cell(row, column));
    const bool outside = OutOfRange(row, column);
    switch (role) {
    case Qt::DisplayRole:
        return IsSwitchColumn(column) ? QVariant(SwitchText(value)) : QVariant(value);
    case Qt::EditRole:
    case SortRole:
        // The switch column displays text but sorts by its packed number, so the last byte weighs
        // most: "5 10" (2565) comes after "255 9" (2559).
        return value;
    case Qt::CheckStateRole:
        // Ticked means all bytes at their maximum; "255 254" counts as unticked.
        if (IsSwitchColumn(column))
            return value == TSaveRecords::SwitchMax(FTable) ? Qt::Checked : Qt::Unchecked;
        // An empty value makes the view draw no tick box; Qt::Unchecked would put one in each
        // number cell.
        return {};
    case MinRole:
        return Field(column) ? QVariant(Field(column)->Min) : QVariant();
    case MaxRole:
        return Field(column) ? QVariant(Field(column)->Max) : QVariant();
    case RangeMessageRole:
        return Field(column) ? QVariant(FromAnsi(RangeMessage(*Field(column)))) : QVariant();
    case ChangedRole:
        return changed;
    case OutOfRangeRole:
        return outside;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The change mark goes first: a cell that is both changed and out of range has the paper
        // of a change, while the ink still shows the range problem.
        if (changed)
            return QBrush(ChangedPaper);
        if (outside)
            return QBrush(OutOfRangePaper);
        return {};
    case Qt::ForegroundRole:
        return outside ? QVariant(QBrush(OutOfRangeInk)) : QVariant();
    case Qt::ToolTipRole: {
        QStringList tips;
        // OutOfRange is true only where Field gives a definition, so the pointer is not null here.
        if (outside)
            tips << QStringLiteral("範囲外の値です。") + FromAnsi(RangeMessage(*Field(column)));
        if (changed) {
            const int32_t written = FSave.WrittenValue(Cell(row, column));
            tips << QStringLiteral("書き込んでいない変更です（ファイルの値は %1）。")
                        .arg(IsSwitchColumn(column) ? SwitchText(written)
                                                    : QString::number(written));
        }
        return tips.isEmpty() ? QVariant() : QVariant(tips.join('\n'));
    }
    default:
        return {};
    }
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and sections outside the table keep Qt's default answer.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == IndexColumn)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("番号")) : QVariant();
    if (section == NameColumn)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("名前")) : QVariant();
    if (IsSwitchColumn(section)) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("内政熟練度");
        if (role == Qt::ToolTipRole)
            return QStringLiteral("Ｍａｘ にすると二つの値が 255 になります。");
        return {};
    }
    // Field cannot be nullptr here, since the number, name and switch columns were answered above.
    const TFieldDef& field = *Field(section);
    if (role == Qt::DisplayRole)
        return FromAnsi(field.Label);
    if (role == Qt::ToolTipRole)
        return QStringLiteral("%1（%2～%3）")
            .arg(FromAnsi(field.Label))
            .arg(field.Min)
            .arg(field.Max);
    return {};
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    // Number and name cells stay at these two flags and can just be selected. A plain value gets
    // an editor, and the switch a tick box instead of one.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Field(index.column()))
        flags |= Qt::ItemIsEditable;
    // The switch only ever sets 255 in each byte; unticking puts back the bytes of the file,
    // so a record whose file already holds 255 255 has nothing to untick to.
    if (IsSwitchColumn(index.column()) &&
        FSave.WrittenValue(Cell(index.row(), index.column())) != TSaveRecords::SwitchMax(FTable))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Ticks and typed values both end in Apply, so a view cannot change a cell without the range check
// and an undo step.
bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable)) {
        const bool tick = value.toInt() == Qt::Checked;
        const int32_t bytes =
            tick ? TSaveRecords::SwitchMax(FTable) : FSave.WrittenValue(Cell(row, column));
        return Apply({{row, column, bytes}},
                     QStringLiteral("%1 の%2").arg(RecordLabel(row), ColumnLabel(column)));
    }
    // Also refuses a tick on a cell that is not checkable, and typed text for the switch column,
    // which has no field.
    if (role != Qt::EditRole || !Field(column))
        return false;
    bool number = false;
    const int32_t v = value.toInt(&number);
    if (!number)
        return false;
    return Apply({{row, column, v}},
                 QStringLiteral("%1 の%2").arg(RecordLabel(row), ColumnLabel(column)));
}

// Returns the first refusal as a text to show, or an empty string when all the edits can be made.
// Nothing is changed.
QString TTableModel::Check(const std::vector<TCellEdit>& edits) const
{
    for (const TCellEdit& e : edits) {
        // Tested first, because the label and the values looked up below need a row and column
        // that exist.
        if (e.Row < 0 || e.Row >= rowCount() || e.Column < 0 || e.Column >= columnCount())
            return QStringLiteral("%1 行 %2 列のセルはありません。").arg(e.Row).arg(e.Column);
        const QString where =
            QStringLiteral("%1 の%2: ").arg(RecordLabel(e.Row), ColumnLabel(e.Column));
        if (!IsValueColumn(e.Column))
            return where + QStringLiteral("この列の値は変えられません。");
        if (IsSwitchColumn(e.Column)) {
            const int32_t written = FSave.WrittenValue(Cell(e.Row, e.Column));
            if (e.Value != TSaveRecords::SwitchMax(FTable) && e.Value != written)
                return where +
                       QStringLiteral("Ｍａｘ にするか、ファイルの値に戻すことしかできません。");
            continue;
        }
        const TFieldDef& field = *Field(e.Column);
        // The limits themselves are allowed: with a range of 0 to 100, 100 passes and 101 is
        // refused.
        if (e.Value < field.Min || e.Value > field.Max)
            return where + FromAnsi(RangeMessage(field));
    }
    return {};
}

// All or nothing: one refused edit stops the whole set before a cell is written. False carries no
// reason; a caller that wants to show one asks Check.
bool TTableModel::Apply(const std::vector<TCellEdit>& edits, const QString& text)
{
    if (!Check(edits).isEmpty())
        return false;
    std::vector<TChange> changes;
    for (const TCellEdit& e : edits) {
        // Nothing is written until the push below, so a cell named twice still gets the value it
        // had before the whole step.
        const int32_t before = FSave.Value(Cell(e.Row, e.Column));
        const auto same = [&](const TChange& c) { return c.Row == e.Row && c.Column == e.Column; };
        // The last edit of a cell wins; a cell is one change of the step however often named.
        const auto known = std::find_if(changes.begin(), changes.end(), same);
        if (known != changes.end())
            known->After = e.Value;
        else
            changes.push_back({e.Row, e.Column, before, e.Value});
    }
    // Drops cells that end where they began: for a cell at 50, edits to 70 and then 50 leave 50 ->
    // 50, which is no change. If nothing remains, no step is pushed and the result is still true.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const TChange& c) { return c.Before == c.After; }),
                  changes.end());
    if (!changes.empty())
        FUndo.push(new TEditCommand(*this, std::move(changes), text));
    return true;
}

// Writes without asking Check, because undo must be able to put back a value that was already out
// of range in the file.
void TTableModel::Put(const std::vector<TChange>& changes, bool after)
{
    if (changes.empty())
        return;
    // Starts as an inside-out rectangle, so the first change sets all four sides. Changes at row
    // 2, column 5 and row 7, column 3 give rows 2 to 7 and columns 3 to 5.
    int top = rowCount(), bottom = -1, left = columnCount(), right = -1;
    for (const TChange& c : changes) {
        FSave.SetValue(Cell(c.Row, c.Column), after ? c.After : c.Before);
        top = std::min(top, c.Row);
        bottom = std::max(bottom, c.Row);
        left = std::min(left, c.Column);
        right = std::max(right, c.Column);
    }
    // Sent once, after all cells are written, so views that read back at once see the finished
    // step. Unchanged cells inside the rectangle are merely drawn again.
    emit dataChanged(index(top, left), index(bottom, right));
    emit Changed();
}

// For a save whose contents were replaced as a whole. The reset makes the views ask for the row
// count and all values again, and they lose their selection.
void TTableModel::Reload()
{
    beginResetModel();
    endResetModel();
}

// For values or marks that changed while the rows stayed the same; unlike Reload it leaves the
// selection in place.
void TTableModel::MarksChanged()
{
    // Without rows there is no last cell to name, but Changed is still sent.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    emit Changed();
}
