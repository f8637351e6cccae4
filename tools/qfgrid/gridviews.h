// The grid's views: a table view whose index and name columns stay at the left edge while
// the values scroll beneath them, and the spin box that edits a value within its range.
#pragma once

#include <QAbstractSpinBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <map>
#include <memory>

class TTextWidths;

// A header row whose sections are texts, each measured once for its text and face. Qt measures
// every section again whenever any one's width changes, and the table asks for the header's
// size after each change, though a width changes nothing of a text's size: the grid's two
// tables' headers had been measured 354 times in a start, each a text laid out in bold.
class TTextHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TTextHeader(QWidget* parent);

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    // What a section's size follows, besides the style.
    struct TSection {
        QString Text;
        QFont Font;
        bool SortIndicator;
        bool operator==(const TSection& o) const
        {
            return Text == o.Text && Font == o.Font && SortIndicator == o.SortIndicator;
        }
        friend size_t qHash(const TSection& s, size_t seed = 0)
        {
            return qHashMulti(seed, s.Text, s.Font, s.SortIndicator);
        }
    };
    mutable QHash<TSection, QSize> FSizes;
};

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
    // Every column as wide as its header and its widest cell, as resizeColumnsToContents makes
    // them, without measuring each cell with its delegate: only the few whose text is about as
    // wide as the widest are. A view out of sight (the other tab) is measured when it shows.
    void FitColumnsToContents();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    // The frozen columns as wide as the main view's, and the frozen view over exactly them.
    void UpdateFrozenGeometry();
    int FrozenWidth() const;
    void FitColumns();
    // The width resizeColumnToContents gives column, from the cells whose text may be the widest.
    int ContentsWidth(int column, const QStyleOptionViewItem& option, TTextWidths& widths) const;

    QTableView* FFrozen;
    const int FFrozenColumns;
    bool FFitWhenShown = false;
};

// A line of text cut in its middle to the room it is given, and whole in its tooltip: a long
// path keeps both its first folders and its file name in sight.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetWholeText(const QString& text);
    const QString& WholeText() const { return FWhole; }
    // It may shrink to nothing; the status bar gives it the room that is left.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString FWhole;
};

// The editor of a value cell: a number with spin arrows that step within the cell's range.
// Unlike QSpinBox it neither clamps nor drops what is typed, so that a value out of range
// reaches the delegate whole and is refused aloud rather than cut to its first digits.
class TCellSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    TCellSpinBox(int32_t min, int32_t max, QWidget* parent = nullptr);
    void SetValue(int32_t value);
    // As wide as the widest value of the range beside the arrows.
    QSize sizeHint() const override;
    // Digits with a leading minus only; whether the number fits is the cell's to say.
    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    const int32_t FMin;
    const int32_t FMax;
};

// Draws a cell that holds one line of text and nothing else with one drawText, where Qt's
// own delegate lays the text out twice (once to see whether it must be cut); the ground, the
// selection and the focus frame are the style's, as Qt draws them. Other cells, and a text
// that does not fit and must be cut, are drawn by Qt's delegate.
class TTextCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Edits a value cell with a TCellSpinBox over the model's MinRole and MaxRole, and gives the
// model what was typed only when the person changed the text: opening and leaving the editor
// keeps 60000 in a defence word. What the cell refuses is said by Refused, and the cell keeps
// its value.
class TRangeDelegate : public TTextCellDelegate {
    Q_OBJECT
public:
    using TTextCellDelegate::TTextCellDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    // A value cell is as wide as its editor, so that no digit hides behind the arrows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // A typed value the cell did not take, with the range message of its field.
    void Refused(const QString& message) const;

private:
    // The editor's width for a range in a face with a value, measured once, by one editor
    // kept out of sight for each range in a face.
    mutable QHash<QString, int> FEditorWidths;
    mutable std::map<QString, std::unique_ptr<TCellSpinBox>> FProbes;
};
