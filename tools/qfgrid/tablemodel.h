// One table of the save as a Qt table model: a row per record, the columns 番号 (index) and
// 名前 (the decoded name), then one column per row of the table with the window's label, and
// for the generals one more, 内政熟練度, with the two switch bytes and a Ｍａｘ check.
//
//   view edit / bulk edit / paste -> Apply: every value checked against its field's range,
//   all or nothing -> one TEditCommand on the window's QUndoStack -> redo writes the cells
//   into TGridSave's image -> dataChanged, Changed()
//
// Values stored outside their range are shown as they are, marked, and stay unless a cell
// is given a new value; only values inside the range are ever accepted.
#pragma once

#include "gridsave.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class QUndoStack;

// The program's narrow text (UTF-8) as Qt's.
inline QString FromAnsi(const AnsiString& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// And Qt's as the program's.
AnsiString ToAnsi(const QString& text);

// A cell's number as the player types or pastes it, in ASCII or full-width digits (an input
// method's Japanese mode types "１５０"); false when the text is none.
bool ReadCellNumber(const QString& text, int32_t& value);
// The text with its full-width digits and minus as ASCII ones.
QString NarrowCellDigits(const QString& text);

class TTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { IndexColumn = 0, NameColumn = 1, FirstValueColumn = 2 };
    enum TRole {
        SortRole = Qt::UserRole, // a number for every column but the name
        MinRole,                 // the range of a value column, for the editor
        MaxRole,
        ChangedRole,      // true while the cell differs from the file as last written
        OutOfRangeRole,   // true while the cell holds a value outside its range
        RangeMessageRole, // the message that refuses a value outside the range
    };

    TTableModel(const TTableDef& table, TGridSave& save, QUndoStack& undo,
                QObject* parent = nullptr);

    const TTableDef& Table() const { return FTable; }
    // The column of the save's cell for a model column, -1 for the index and the name.
    static int CellColumn(int column) { return column - FirstValueColumn; }
    bool IsValueColumn(int column) const;
    bool IsSwitchColumn(int column) const;
    // The field of a value column, nullptr for the switch column and the others.
    const TFieldDef* Field(int column) const;
    // "国 5 北原国": the kind, the index and the name, for messages.
    QString RecordLabel(int row) const;
    QString ColumnLabel(int column) const;

    struct TCellEdit {
        int Row;
        int Column; // a model column
        int32_t Value;
    };
    // "" when every edit may be made, else why the first refused one may not.
    QString Check(const std::vector<TCellEdit>& edits) const;
    // Checks, then makes every edit as one step of the undo history named text; edits that
    // change nothing are dropped. False, with nothing changed, when Check refuses.
    bool Apply(const std::vector<TCellEdit>& edits, const QString& text);
    // Called by the undo history: writes value After (or Before) of every change.
    struct TChange {
        int Row;
        int Column;
        int32_t Before;
        int32_t After;
    };
    void Put(const std::vector<TChange>& changes, bool after);
    // A new image was loaded: every row is new. Nothing is changed yet, so Changed is not
    // emitted: the window, which loads both tables, counts once for both.
    void Reload();
    // The image was written or merged with the file on disk: every value and mark may differ.
    void MarksChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // A value or a mark changed: the window updates its count of unwritten values.
    void Changed();

private:
    TCellRef Cell(int row, int column) const { return {&FTable, row, CellColumn(column)}; }
    QString SwitchText(int32_t value) const;
    bool OutOfRange(int row, int column) const;

    const TTableDef& FTable;
    TGridSave& FSave;
    QUndoStack& FUndo;
};
