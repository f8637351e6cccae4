#include "gridviews.h"

#include "tablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSpinBox>

TFrozenTableView::TFrozenTableView(QAbstractItemModel* model, int frozenColumns, QWidget* parent)
    : QTableView(parent), FFrozen(new QTableView(this)), FFrozenColumns(frozenColumns)
{
    setModel(model);
    FFrozen->setModel(model);
    FFrozen->setSelectionModel(selectionModel());
    FFrozen->setObjectName(QStringLiteral("FrozenView"));
    FFrozen->setFocusPolicy(Qt::NoFocus);
    FFrozen->verticalHeader()->hide();
    FFrozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FFrozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FFrozen->setVerticalScrollMode(ScrollPerPixel);
    FFrozen->setEditTriggers(NoEditTriggers);
    FFrozen->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    // Rows as high as a line of the face, not Qt's default that leaves half of them empty.
    const int rowHeight = fontMetrics().height() + 6;
    for (QTableView* v : {static_cast<QTableView*>(this), FFrozen}) {
        v->verticalHeader()->setMinimumSectionSize(rowHeight);
        v->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    viewport()->stackUnder(FFrozen);

    const auto hideValues = [this]() {
        for (int c = 0; c < this->model()->columnCount(); ++c)
            FFrozen->setColumnHidden(c, c >= FFrozenColumns);
    };
    hideValues();
    connect(model, &QAbstractItemModel::modelReset, this, hideValues);

    // A click on either header sorts the one model; both headers show where it sorts.
    setSortingEnabled(true);
    FFrozen->setSortingEnabled(true);
    connect(FFrozen->horizontalHeader(), &QHeaderView::sortIndicatorChanged, horizontalHeader(),
            &QHeaderView::setSortIndicator);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, FFrozen->horizontalHeader(),
            &QHeaderView::setSortIndicator);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column < FFrozenColumns)
            UpdateFrozenGeometry();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { FFrozen->setRowHeight(row, size); });
    connect(FFrozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, FFrozen->verticalScrollBar(),
            &QAbstractSlider::setValue);
    UpdateFrozenGeometry();
    FFrozen->show();
}

void TFrozenTableView::CommitEditor()
{
    if (state() != EditingState)
        return;
    QWidget* editor = QApplication::focusWidget();
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (!editor)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

int TFrozenTableView::FrozenWidth() const
{
    int width = 0;
    for (int c = 0; c < FFrozenColumns && c < model()->columnCount(); ++c)
        width += columnWidth(c);
    return width;
}

void TFrozenTableView::UpdateFrozenGeometry()
{
    // Called by the main view's own setModel, before the frozen view shares the model.
    if (!model() || FFrozen->model() != model())
        return;
    for (int c = 0; c < FFrozenColumns && c < model()->columnCount(); ++c)
        FFrozen->setColumnWidth(c, columnWidth(c));
    FFrozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), FrozenWidth(),
                         viewport()->height() + horizontalHeader()->height());
}

// A reset of the model lays the header out again without a signal for each section.
void TFrozenTableView::updateGeometries()
{
    QTableView::updateGeometries();
    UpdateFrozenGeometry();
}

void TFrozenTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    UpdateFrozenGeometry();
}

// A move of the cursor to a column hidden under the frozen part scrolls it out from under.
QModelIndex TFrozenTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    if (cursorAction == MoveLeft && current.column() >= FFrozenColumns &&
        visualRect(current).topLeft().x() < FrozenWidth()) {
        const int shift = visualRect(current).topLeft().x() - FrozenWidth();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
    }
    return current;
}

// A frozen cell is always in sight across: only its row is scrolled to.
void TFrozenTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int across = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (index.column() < FFrozenColumns)
        horizontalScrollBar()->setValue(across);
}

QWidget* TRangeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const
{
    auto* box = new QSpinBox(parent);
    box->setFrame(false);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setRange(index.data(TTableModel::MinRole).toInt(),
                  index.data(TTableModel::MaxRole).toInt());
    connect(box, &QSpinBox::valueChanged, box, [box]() { box->setProperty("edited", true); });
    return box;
}

void TRangeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QSpinBox*>(editor);
    const QSignalBlocker quiet(box);
    box->setValue(index.data(Qt::EditRole).toInt());
    box->setProperty("edited", false);
}

void TRangeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const
{
    auto* box = static_cast<QSpinBox*>(editor);
    box->interpretText();
    if (box->property("edited").toBool())
        model->setData(index, box->value(), Qt::EditRole);
}
