#include "gridviews.h"

#include "tablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>
#include <utility>

TTextHeader::TTextHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    // As QTableView sets up the header it makes itself.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize TTextHeader::sectionSizeFromContents(int logicalIndex) const
{
    // A section with an icon, a face or a size of its own is Qt's to measure each time.
    const QAbstractItemModel& source = *model();
    for (const int role : {Qt::DecorationRole, Qt::FontRole, Qt::SizeHintRole})
        if (source.headerData(logicalIndex, orientation(), role).isValid())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
    ensurePolished();
    const TSection section{source.headerData(logicalIndex, orientation()).toString(), font(),
                           isSortIndicatorShown()};
    auto known = FSizes.constFind(section);
    if (known == FSizes.cend())
        known = FSizes.insert(section, QHeaderView::sectionSizeFromContents(logicalIndex));
    return *known;
}

// Another style may give a text other margins. A style for the whole program reaches the
// viewport too, where Qt measures the header again.
bool TTextHeader::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange)
        FSizes.clear();
    return QHeaderView::viewportEvent(event);
}

TFrozenTableView::TFrozenTableView(QAbstractItemModel* model, int frozenColumns, QWidget* parent)
    : QTableView(parent), FFrozen(new QTableView(this)), FFrozenColumns(frozenColumns)
{
    for (QTableView* v : {static_cast<QTableView*>(this), FFrozen}) {
        auto* header = new TTextHeader(v);
        v->setHorizontalHeader(header);
        // Its sort mark is shown from the start (the sorting turned on below shows it), so
        // that its sections are measured once, with room for it.
        header->setSortIndicatorShown(true);
    }
    // The frozen view lies over the main view's header too, as over the header Qt made.
    horizontalHeader()->stackUnder(FFrozen);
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
    FFrozen->setItemDelegate(new TTextCellDelegate(FFrozen));
    // It lies over the main view's cells inside its frame, so it has none of its own.
    FFrozen->setFrameShape(QFrame::NoFrame);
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

void TFrozenTableView::FitColumnsToContents()
{
    FFitWhenShown = !isVisible();
    if (!FFitWhenShown)
        FitColumns();
}

void TFrozenTableView::showEvent(QShowEvent* event)
{
    if (std::exchange(FFitWhenShown, false))
        FitColumns();
    QTableView::showEvent(event);
}

// The widths of texts in one face, each measured once: estimated as the sum of the widths of
// their characters, which only kerning moves, or as laid out.
class TTextWidths {
public:
    explicit TTextWidths(const QFont& font) : FMetrics(font) {}
    qreal Estimate(const QString& text)
    {
        qreal sum = 0;
        for (const QChar c : text) {
            auto known = FCharacters.constFind(c);
            if (known == FCharacters.cend())
                known = FCharacters.insert(c, FMetrics.horizontalAdvance(c));
            sum += *known;
        }
        return sum;
    }
    qreal LaidOut(const QString& text)
    {
        auto known = FTexts.constFind(text);
        if (known == FTexts.cend())
            known = FTexts.insert(text, FMetrics.horizontalAdvance(text));
        return *known;
    }

private:
    const QFontMetricsF FMetrics;
    QHash<QChar, qreal> FCharacters;
    QHash<QString, qreal> FTexts;
};

void TFrozenTableView::FitColumns()
{
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    TTextWidths widths(option.font);
    QHeaderView& header = *horizontalHeader();
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const int width = std::max(ContentsWidth(c, option, widths), header.sectionSizeHint(c));
        header.resizeSection(
            c, std::clamp(width, header.minimumSectionSize(), header.maximumSectionSize()));
    }
}

int TFrozenTableView::ContentsWidth(int column, const QStyleOptionViewItem& option,
                                    TTextWidths& widths) const
{
    // A cell's width follows the width of its text (a value's editor too shows the number
    // as the cell does). The estimates pick the texts that may be the widest; those are
    // measured as laid out, and the delegate measures one cell of each width near the widest.
    const int rows = model()->rowCount(rootIndex());
    std::vector<std::pair<QString, qreal>> texts(static_cast<size_t>(rows));
    qreal widest = 0;
    for (int r = 0; r < rows; ++r) {
        const QModelIndex index = model()->index(r, column, rootIndex());
        const auto* delegate =
            qobject_cast<const QStyledItemDelegate*>(itemDelegateForIndex(index));
        QString shown = delegate ? delegate->displayText(index.data(Qt::DisplayRole), option.locale)
                                 : QString();
        const qreal width = widths.Estimate(shown);
        texts[static_cast<size_t>(r)] = {std::move(shown), width};
        widest = std::max(widest, width);
    }
    constexpr qreal Slack = 3; // more than kerning takes from a short text
    std::vector<qreal> laidOut(static_cast<size_t>(rows), -1);
    qreal widestLaidOut = 0;
    for (size_t r = 0; r < texts.size(); ++r)
        if (texts[r].second >= widest - Slack) {
            laidOut[r] = widths.LaidOut(texts[r].first);
            widestLaidOut = std::max(widestLaidOut, laidOut[r]);
        }
    QSet<qreal> measured;
    int hint = 0;
    for (int r = 0; r < rows; ++r) {
        const qreal width = laidOut[static_cast<size_t>(r)];
        // Within a pixel of the widest: the editor's room adds a space, which may kern.
        if (width < widestLaidOut - 1 || measured.contains(width))
            continue;
        measured.insert(width);
        const QModelIndex index = model()->index(r, column, rootIndex());
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return showGrid() ? hint + 1 : hint;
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

void TElidedLabel::SetWholeText(const QString& text)
{
    FWhole = text;
    setToolTip(text);
    Elide();
}

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide()
{
    const int room = std::max(0, contentsRect().width() - 2 * margin());
    setText(fontMetrics().elidedText(FWhole, Qt::ElideMiddle, room));
}

TCellSpinBox::TCellSpinBox(int32_t min, int32_t max, QWidget* parent)
    : QAbstractSpinBox(parent), FMin(min), FMax(max)
{
    // The arrows are drawn as stepEnabled says, and it follows the text.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this]() { update(); });
}

void TCellSpinBox::SetValue(int32_t value) { lineEdit()->setText(QString::number(value)); }

QSize TCellSpinBox::sizeHint() const
{
    // As QSpinBox measures itself, over the range and the text shown: a value stored outside
    // the range may be wider.
    ensurePolished();
    const QFontMetrics metrics(fontMetrics());
    int width = 0;
    for (const QString& shown : {QString::number(FMin), QString::number(FMax), text()})
        width = std::max(width, metrics.horizontalAdvance(shown + ' '));
    width += 2; // the cursor's room
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option,
                                     QSize(width, lineEdit()->sizeHint().height()), this);
}

QValidator::State TCellSpinBox::validate(QString& input, int&) const
{
    static const QRegularExpression number(QStringLiteral("^-?([0-9]*)$"));
    const QRegularExpressionMatch match = number.match(NarrowCellDigits(input));
    if (!match.hasMatch())
        return QValidator::Invalid;
    return match.capturedLength(1) > 0 ? QValidator::Acceptable : QValidator::Intermediate;
}

void TCellSpinBox::stepBy(int steps)
{
    // From a stored value outside the range the first step lands at its edge.
    int32_t value = FMin;
    ReadCellNumber(text(), value);
    const int64_t next = int64_t(std::clamp(value, FMin, FMax)) + steps;
    SetValue(static_cast<int32_t>(std::clamp<int64_t>(next, FMin, FMax)));
    selectAll();
}

QAbstractSpinBox::StepEnabled TCellSpinBox::stepEnabled() const
{
    int32_t value = 0;
    if (!ReadCellNumber(text(), value))
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    if (value < FMax)
        enabled |= StepUpEnabled;
    if (value > FMin)
        enabled |= StepDownEnabled;
    return enabled;
}

void TTextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // A text that fits is one line, wrapped or not.
    const QStyleOptionViewItem::ViewItemFeatures others =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The text's room, as the style leaves it inside the cell's margins.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
    const QFontMetricsF metrics(cell.font);
    const qreal width = metrics.horizontalAdvance(cell.text);
    if ((cell.features & others) || cell.direction != Qt::LeftToRight ||
        cell.text.contains(QChar::LineFeed) || width > room.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(cell.palette.color(
        group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(cell.font);
    // Placed as a laid-out line is: across by the alignment within the room, its whole line
    // height centred in the cell's, the baseline one ascent below its top.
    qreal x = room.left();
    if (cell.displayAlignment & Qt::AlignRight)
        x += room.width() - width;
    else if (cell.displayAlignment & Qt::AlignHCenter)
        x += (room.width() - width) / 2;
    const QRect line = QStyle::alignedRect(
        Qt::LeftToRight, cell.displayAlignment,
        QSize(room.width(), static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()))),
        room);
    painter->drawText(QPointF(x, line.top() + metrics.ascent()), cell.text);

    if (cell.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(cell);
        focus.rect = cell.rect;
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup ground =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = cell.palette.color(
            ground, cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

QWidget* TRangeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex& index) const
{
    auto* box = new TCellSpinBox(index.data(TTableModel::MinRole).toInt(),
                                 index.data(TTableModel::MaxRole).toInt(), parent);
    box->setFrame(false);
    // Without a frame the box paints no ground: the cell's old text would show through its arrows.
    box->setAutoFillBackground(true);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

void TRangeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<TCellSpinBox*>(editor);
    box->SetValue(index.data(Qt::EditRole).toInt());
    box->setProperty("shown", box->text());
    // The first key typed replaces the value, as in Qt's own spin boxes, which the view
    // selects itself.
    box->selectAll();
}

void TRangeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const
{
    auto* box = static_cast<TCellSpinBox*>(editor);
    if (box->text() == box->property("shown").toString())
        return;
    int32_t value = 0;
    if (!ReadCellNumber(box->text(), value) || !model->setData(index, value, Qt::EditRole)) {
        // The box shows the cell's value again, so that a second commit of the same editor
        // (leaving it after Return) refuses nothing more.
        setEditorData(editor, index);
        emit Refused(index.data(TTableModel::RangeMessageRole).toString());
    }
}

QSize TRangeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QVariant min = index.data(TTableModel::MinRole);
    const QVariant max = index.data(TTableModel::MaxRole);
    if (!min.isValid() || !max.isValid())
        return size;
    const int32_t value = index.data(Qt::EditRole).toInt();
    const QString range =
        QStringLiteral("%1 %2 %3").arg(option.font.key()).arg(min.toInt()).arg(max.toInt());
    const QString key = range + ' ' + QString::number(value);
    auto known = FEditorWidths.constFind(key);
    if (known == FEditorWidths.cend()) {
        std::unique_ptr<TCellSpinBox>& probe = FProbes[range];
        if (!probe) {
            probe = std::make_unique<TCellSpinBox>(min.toInt(), max.toInt());
            probe->setFont(option.font);
            probe->setFrame(false);
        }
        probe->SetValue(value);
        known = FEditorWidths.insert(key, probe->sizeHint().width());
    }
    size.setWidth(std::max(size.width(), *known));
    return size;
}
