// The grid's views: a table view whose index and name columns stay at the left edge while
// the values scroll beneath them, and the spin box that edits a value within its range.
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

// A second view laid over the main one shows only the frozen columns; both share the model
// and the selection, and scroll together vertically, so the frozen part is the same rows.
class TFrozenTableView : public QTableView {
    Q_OBJECT
public:
    TFrozenTableView(QAbstractItemModel* model, int frozenColumns, QWidget* parent = nullptr);
    QTableView* FrozenView() const { return FFrozen; }
    // Gives the value of an open editor to the model, as leaving the cell would: a write or a
    // close must not miss the value being typed.
    void CommitEditor();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    // The frozen columns as wide as the main view's, and the frozen view over exactly them.
    void UpdateFrozenGeometry();
    int FrozenWidth() const;

    QTableView* FFrozen;
    const int FFrozenColumns;
};

// A QSpinBox held to the cell's range (the model's MinRole and MaxRole). A value stored
// outside the range is shown clamped in the box, so the box gives its value back only when
// the person changed it: opening and leaving the editor keeps 60000 in a defence word.
class TRangeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};
