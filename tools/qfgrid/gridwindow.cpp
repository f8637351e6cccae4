/*
 * Shows a loaded save as sortable, filterable tables, one to a tab, and carries out the menu's
 * edits, writes and restores on them. One save and one undo stack stand behind all the models; a
 * proxy over each model sorts and filters, and a view over the proxy is made when its tab is first
 * shown. Commands first commit any open editor, then map the selected proxy cells to model rows
 * and hand the model a list of edits, whose Changed signal refreshes the status and the actions.
 * FWriting is set while a write or a restore runs, because waiting for another program turns a
 * nested event loop in which the window is still alive. Boxes and choosers go through replaceable
 * function members.
 */
#include "gridwindow.h"

#include "gridclip.h"
#include "gridviews.h"
#include "historywindow.h"
#include "qtkit/buttons.h"
#include "qtkit/opendialog.h"
#include "qtkit/pathtext.h"
#include "rtl/registry.h"
#include "savefile/savefinder.h"
#include "savefile/savewrite.h"
#include "savefile/zubbkup.h"
#include "tablemodel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <set>
#include <utility>

const char* const GridTitle = "草原覇王記 一覧表";

namespace {

const char* const AskCaption = "確認";
const char* const CheckCaption = "入力確認";
const char* const UnwrittenQuestion = "書き込んでいない変更があります。書き込まずに閉じますか？";

// The window answers the write road's questions with its own message boxes.
class TWindowPrompts : public TWritePrompts {
public:
    explicit TWindowPrompts(TGridWindow& window) : FWindow(window) {}
    // Only Yes counts as consent: closing the box, or any other result, compares unequal to Yes
    // and is taken as a No.
    bool AskYesNo(const AnsiString& text) override
    {
        return FWindow.MessageBox(QMessageBox::Warning, QString::fromUtf8(AskCaption),
                                  FromAnsi(text), QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) == QMessageBox::Yes;
    }
    TAnswer AskYesNoCancel(const AnsiString& text) override
    {
        // Cancel is both the default button and the fallback of the switch, so that a box closed
        // without a choice cancels instead of being read as No, which is an answer of its own
        // here.
        switch (FWindow.MessageBox(
            QMessageBox::Warning, QString::fromUtf8(AskCaption), FromAnsi(text),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Yes;
        case QMessageBox::No:
            return No;
        default:
            return Cancel;
        }
    }
    void ShowMessage(const AnsiString& text) override
    {
        FWindow.MessageBox(QMessageBox::NoIcon, QApplication::applicationName(), FromAnsi(text),
                           QMessageBox::Ok, QMessageBox::NoButton);
    }
    void ShowWarning(const AnsiString& text) override
    {
        FWindow.MessageBox(QMessageBox::Warning, QString::fromUtf8(AskCaption), FromAnsi(text),
                           QMessageBox::Ok, QMessageBox::NoButton);
    }
    void ShowStop(const AnsiString& text) override
    {
        FWindow.MessageBox(QMessageBox::Critical, QString::fromUtf8(AskCaption), FromAnsi(text),
                           QMessageBox::Ok, QMessageBox::NoButton);
    }
    // The window paints while it waits, says why, and takes no input that could start
    // another write.
    void Wait(int ms) override
    {
        FWindow.statusBar()->showMessage(
            QStringLiteral("ほかのプログラムが書き込み中です。終わるのを待っています…"));
        // The loop returns only when the timer quits it, so the caller is held for about ms
        // milliseconds while paint and timer events run. Input left out is not dropped: Qt keeps
        // it and delivers it once a loop takes input again. FWriting, set by the callers for the
        // whole write, turns away a close or a second write that arrives meanwhile.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

private:
    TGridWindow& FWindow;
};

// The folder of the last save loaded, kept as the editors keep theirs: beside the windows'
// placements in the settings store, under a key of the grid's own.
const char* const SettingsKey = "SOFTWARE\\ZUB\\QFW95_E\\QFGRID";
const char* const FolderValue = "OpenDialog.InitialDir";

// Gives an empty string both when the key does not open and when the value cannot be read, so
// callers have one case to handle. It runs in the window's initializer list, before any dialog
// exists, and an exception let out here would keep the window from being made.
QString ReadLastFolder()
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(SettingsKey, false))
        return {};
    try {
        return PathText(reg.ReadString(FolderValue));
    } catch (const ERegistryException&) {
        return {}; // never loaded from: the platform's default folder
    }
}

// A folder that cannot be kept (a store that cannot be written, a name with a line break) is
// simply not remembered next time.
void KeepLastFolder(const AnsiString& folder)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (!reg.OpenKey(SettingsKey, true))
        return;
    // The exception ends here because the save has already been loaded by the time LoadFile calls
    // this; a settings failure must not turn that into an error.
    try {
        reg.WriteString(FolderValue, folder);
    } catch (const ERegistryException&) {
    }
    reg.CloseKey();
}

// Runs the box to its end and gives the button pressed as a standard button. With NoButton as
// defaultButton the choice of a default is left to Qt. Where the box is closed by its title bar,
// Qt reports its escape button: Cancel if there is one, or No in a box of Yes and No.
QMessageBox::StandardButton RealMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& caption, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setWindowModality(Qt::ApplicationModal);
    // The editors' box: a title and a close box, no size boxes; the Japanese system's
    // buttons, with no icons.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    UseSystemButtonTexts(box);
    for (QAbstractButton* button : box.buttons())
        button->setIcon(QIcon());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

} // namespace

TGridWindow::TGridWindow(QWidget* parent)
    : QMainWindow(parent),
      FTabs(new QTabWidget(this)),
      FFilter(new QLineEdit(this)),
      FLastFolder(ReadLastFolder())
{
    setWindowTitle(QString::fromUtf8(GridTitle));
    // The real box is only the initial value of this member. All the window's own messages and
    // those of TWindowPrompts pass through it, so replacing it redirects both.
    MessageBox = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                        QMessageBox::StandardButtons buttons,
                        QMessageBox::StandardButton defaultButton) {
        return RealMessageBox(this, icon, caption, text, buttons, defaultButton);
    };
    // The lambda reads FLastFolder when it is called, not when it is made, so each load moves the
    // folder the next dialog opens in. A cancelled dialog gives an empty string, which the callers
    // take as no choice.
    ChooseFile = [this]() {
        // It opens where the last save was loaded, the Wine prefixes' save folders at hand.
        TOpenFileDialog dialog(
            this, {QStringLiteral("セーブデータを開く"),
                   {QStringLiteral("セーブデータ（User*.qf） (User*.qf user*.qf USER*.QF)"),
                    QStringLiteral("すべてのファイル (*)")},
                   FLastFolder,
                   QFileDialog::ExistingFile,
                   SidebarSearch(SaveFolderSearch())});
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front()
                   : QString();
    };
    AskBulkValue = [this](const TTableModel& table, int& column, int32_t& value) {
        return DefaultBulkValue(table, column, value);
    };

    // Indexed by the table's place in GridTables, as viewNames in MakeView is. A table added or
    // moved there needs the same change in both arrays, or tabs get the wrong name or the index
    // runs past the end.
    const char* const tabNames[] = {"国", "将軍"};
    for (size_t t = 0; t < GridTables().size(); ++t) {
        // Every model gets the same FSave and FUndo, so the undo order runs across the tabs: after
        // an edit in the first tab and one in the second, the first undo takes back the one in the
        // second, whichever tab is shown.
        auto* model = new TTableModel(*GridTables()[t], FSave, FUndo, this);
        auto* proxy = new QSortFilterProxyModel(this);
        proxy->setSourceModel(model);
        proxy->setSortRole(TTableModel::SortRole);
        proxy->setFilterKeyColumn(TTableModel::NameColumn);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
        // Rows stay where they stand when their values change, so that an edited row or a
        // bulk edit's selection does not jump away; a click on a header sorts again.
        proxy->setDynamicSortFilter(false);
        proxy->sort(TTableModel::IndexColumn, Qt::AscendingOrder);
        connect(model, &TTableModel::Changed, this, [this]() { UpdateStatus(); });
        FModels.push_back(model);
        FProxies.push_back(proxy);
        // The page holds its table once it is first shown: a tab out of sight costs the start
        // nothing.
        auto* page = new QWidget(FTabs);
        (new QVBoxLayout(page))->setContentsMargins(0, 0, 0, 0);
        FPages.push_back(page);
        FViews.push_back(nullptr);
        FTabs->addTab(page, QString::fromUtf8(tabNames[t]));
    }
    // The first tab's view is made by hand, since the signal below is connected only after the
    // pages were added. UpdateActions reads the current tab's view through SelectedCells once a
    // save is loaded, so that view must exist by then.
    View(CurrentTab());
    connect(FTabs, &QTabWidget::currentChanged, this, [this]() {
        // The keys go on to the table shown, unless the person is typing a filter.
        TFrozenTableView& shown = View(CurrentTab());
        if (!FFilter->hasFocus())
            shown.setFocus();
        UpdateActions();
    });
    // The tab widget turns its pages with Ctrl+Tab only while it has the focus; these turn
    // them from the filter too.
    const auto turn = [this](int step) {
        // Adding the count keeps the left side of the remainder from going negative. With two
        // tabs, a step of -1 from tab 0 gives (0 - 1 + 2) % 2 = 1, the last tab; without it the
        // result would be -1, which is no tab.
        FTabs->setCurrentIndex((FTabs->currentIndex() + step + FTabs->count()) % FTabs->count());
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this), &QShortcut::activated,
            this, [turn]() { turn(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this), &QShortcut::activated,
            this, [turn]() { turn(-1); });

    // The filter follows the committed text only: QLineEdit keeps an input method's
    // composition out of text() until it is committed.
    FFilter->setObjectName(QStringLiteral("Filter"));
    FFilter->setPlaceholderText(QStringLiteral("名前の一部を入力"));
    connect(FFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button's icon comes from the desktop's icon theme, a look-up that would
        // cost every start; the button shows only over a text in any case.
        FFilter->setClearButtonEnabled(true);
        // All the proxies take the text, those of tabs not yet shown too, so one filter holds for
        // the whole window and a view made later opens already filtered.
        for (QSortFilterProxyModel* proxy : FProxies)
            proxy->setFilterFixedString(text);
        UpdateActions();
    });

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("名前で絞り込み(&N):"), central);
    filterLabel->setBuddy(FFilter);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(FFilter, 1);
    column->addLayout(filterRow);
    column->addWidget(FTabs, 1);
    setCentralWidget(central);

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    QAction* open = file->addAction(QStringLiteral("開く(&O)…"), this, [this]() { Open(); });
    open->setShortcut(QKeySequence::Open);
    FWriteAction = file->addAction(QStringLiteral("書き込み(&S)"), this, [this]() { Write(); });
    FWriteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* history =
        file->addAction(QStringLiteral("履歴(&H)…"), this, [this]() { ShowHistory(); });
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("閉じる(&X)"), this, [this]() { close(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    QAction* undo = FUndo.createUndoAction(this, QStringLiteral("元に戻す"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = FUndo.createRedoAction(this, QStringLiteral("やり直し"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    FCopyAction = edit->addAction(QStringLiteral("コピー(&C)"), this, [this]() { Copy(); });
    FCopyAction->setShortcut(QKeySequence::Copy);
    FCopyTableAction =
        edit->addAction(QStringLiteral("表全体をコピー(&T)"), this, [this]() { CopyTable(); });
    FCopyTableAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    FPasteAction = edit->addAction(QStringLiteral("貼り付け(&V)"), this, [this]() { Paste(); });
    FPasteAction->setShortcut(QKeySequence::Paste);
    edit->addSeparator();
    FBulkAction = edit->addAction(QStringLiteral("一括設定(&B)…"), this, [this]() { BulkSet(); });
    FBulkAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    FMaxAction = edit->addAction(QStringLiteral("最大値(&M)"), this, [this]() { SetMaximum(); });
    FMaxAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    FTickAction = edit->addAction(QStringLiteral("全員Ｍａｘ(&A)"), this, [this]() { TickAll(); });

    QToolBar* tools = addToolBar(QStringLiteral("操作"));
    tools->setObjectName(QStringLiteral("Tools"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The bar holds the same QAction objects as the menus, so UpdateActions enables or disables
    // both places at once, and the shortcut with them.
    for (QAction* a :
         {open, FWriteAction, history, undo, redo, FBulkAction, FMaxAction, FTickAction})
        tools->addAction(a);
    // The undo button names the step it takes back; on the bar the plain word is enough.
    for (QAction* a : {undo, redo}) {
        const QString plain = a == undo ? QStringLiteral("元に戻す") : QStringLiteral("やり直し");
        // The undo stack rewrites the action's text at each step, which emits changed, and keep
        // then puts the plain word back. setIconText emits changed as well, but setting the text
        // it already has emits nothing, so the calls end after one round.
        auto keep = [a, plain]() { a->setIconText(plain); };
        keep();
        connect(a, &QAction::changed, this, keep);
    }

    FFileLabel = new TElidedLabel(this);
    FChangedLabel = new QLabel(this);
    FFileLabel->setObjectName(QStringLiteral("FileLabel"));
    FChangedLabel->setObjectName(QStringLiteral("ChangedLabel"));
    statusBar()->addWidget(FFileLabel, 1);
    statusBar()->addPermanentWidget(FChangedLabel);
    // Must come after the labels and all the actions are made: it writes to FChangedLabel and,
    // through UpdateActions, to each of the stored actions.
    UpdateStatus();
    UpdateActions();
    // Wide enough for many columns, but never past the screen (a scaled desktop included).
    QSize size(1000, 640);
    // On a screen with 1024 by 768 available, nine tenths is 922 by 691, so the window opens at
    // 922 by 640: each side takes the smaller value by itself.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size);
}

TGridWindow::~TGridWindow() = default;

// The index is checked: a tab of -1, which QTabWidget gives when it has no pages, becomes a huge
// size_t and at() throws instead of reading outside the vector.
TTableModel& TGridWindow::Model(int tab) const { return *FModels.at(static_cast<size_t>(tab)); }
QSortFilterProxyModel& TGridWindow::Proxy(int tab) const
{
    return *FProxies.at(static_cast<size_t>(tab));
}
// Makes the tab's view on the first call and gives the same one afterwards. Code that must not
// cause a view to be made, such as CommitEditors and LoadFile, looks in FViews directly and skips
// the null entries.
TFrozenTableView& TGridWindow::View(int tab)
{
    // A reference to the slot itself, so the new view is stored in place. FViews must not grow
    // while MakeView runs, as that would leave the reference dangling; the constructor has given
    // it its full size before the first call.
    TFrozenTableView*& view = FViews.at(static_cast<size_t>(tab));
    if (!view)
        view = MakeView(static_cast<size_t>(tab));
    return *view;
}

// Builds the view for one tab over its proxy; View stores the result, so FViews still holds null
// for this tab while this runs. The proxy already has its filter and its sort order, and the view
// must take these over, not reset them.
TFrozenTableView* TGridWindow::MakeView(size_t tab)
{
    const char* const viewNames[] = {"CountryView", "GeneralView"};
    QWidget* page = FPages[tab];
    QSortFilterProxyModel& proxy = *FProxies[tab];
    // The view turns sorting on, which sorts once by its header's first order; it then shows
    // the table's own.
    const int sortColumn = proxy.sortColumn();
    const Qt::SortOrder sortOrder = proxy.sortOrder();
    auto* view = new TFrozenTableView(&proxy, TTableModel::FirstValueColumn, page);
    view->setObjectName(QString::fromUtf8(viewNames[tab]));
    auto* delegate = new TRangeDelegate(view);
    view->setItemDelegate(delegate);
    // Shown once the editor has closed: a box over an open editor would take its focus
    // and commit it a second time.
    connect(delegate, &TRangeDelegate::Refused, this, [this](const QString& message) {
        FRefusal = message;
        // A zero timer fires when control is back in the event loop, after the editor's commit has
        // finished. If CommitEditors has shown the message before that, FRefusal is empty and the
        // late call does nothing.
        QTimer::singleShot(0, this, [this]() { ShowRefusal(); });
    });
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    view->verticalHeader()->hide();
    // Puts back the column and order read from the proxy above, and sets the header's arrow to
    // match.
    view->sortByColumn(sortColumn, sortOrder);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]() { UpdateActions(); });
    page->layout()->addWidget(view);
    // A widget made under a page that is already visible stays hidden at first; showing it here
    // makes it ready before the tab handler gives it the focus.
    view->show();
    // LoadFile fits only the views that exist at that moment, so a view made after the load has to
    // fit its own columns here. With no save loaded there are no values to measure, and LoadFile
    // does it later.
    if (FSave.Loaded())
        view->FitColumnsToContents();
    return view;
}
int TGridWindow::CurrentTab() const { return FTabs->currentIndex(); }
// Nothing loaded counts as nothing changed, so MayDiscard lets an empty window open or close
// without a question.
int TGridWindow::ChangedCount() const { return FSave.Loaded() ? FSave.ChangedCount() : 0; }

QMessageBox::StandardButton TGridWindow::Show(QMessageBox::Icon icon, const QString& caption,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return MessageBox(icon, caption, text, buttons, defaultButton);
}

// Takes the path from WholeText, since the label's own text may be cut in its middle to fit the
// bar.
QString TGridWindow::StatusText() const
{
    return FFileLabel->WholeText() + ' ' + FChangedLabel->text();
}

void TGridWindow::UpdateStatus()
{
    const int changed = ChangedCount();
    FChangedLabel->setText(changed ? QStringLiteral("書き込んでいない変更: %1 件").arg(changed)
                                   : QStringLiteral("書き込んでいない変更はありません"));
    // Qt shows the changed mark in the title where the [*] stands that LoadFile puts there.
    setWindowModified(changed > 0);
    UpdateActions();
}

// Must run again whenever the load state, the selection or the tab changes, which is why the tab,
// filter and selection signals all lead here. The tab matters by itself, because the tick action
// also needs a table whose SwitchOffsets is not empty.
void TGridWindow::UpdateActions()
{
    const bool loaded = FSave.Loaded();
    const bool selected = loaded && !SelectedCells().isEmpty();
    FWriteAction->setEnabled(loaded);
    FBulkAction->setEnabled(selected);
    FMaxAction->setEnabled(selected);
    FTickAction->setEnabled(
        selected && !GridTables()[static_cast<size_t>(CurrentTab())]->SwitchOffsets.empty());
    FCopyAction->setEnabled(selected);
    FCopyTableAction->setEnabled(loaded);
    FPasteAction->setEnabled(loaded);
}

// Gives the proxy's indexes, not the model's; they have to pass through mapToSource before they
// name a model row. The current tab's view must have been made already, as this const method
// cannot make it.
QModelIndexList TGridWindow::SelectedCells() const
{
    return FViews[static_cast<size_t>(CurrentTab())]->selectionModel()->selectedIndexes();
}

// Gives each row once, in the order shown, however many of its cells are selected: cells in view
// rows 3, 1 and 3 give the model rows behind view rows 1 and 3. Column 0 serves for the mapping
// because only the row is wanted.
std::vector<int> TGridWindow::SelectedRows() const
{
    std::set<int> viewRows;
    for (const QModelIndex& index : SelectedCells())
        viewRows.insert(index.row());
    const QSortFilterProxyModel& proxy = Proxy(CurrentTab());
    std::vector<int> rows;
    for (int row : viewRows)
        rows.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
    return rows;
}

// Called before anything that reads, copies, changes, writes or discards values, so that what is
// still being typed counts. It visits the views of all tabs, not just the one shown, and shows a
// refusal at once, before the command goes on.
void TGridWindow::CommitEditors()
{
    for (TFrozenTableView* view : FViews)
        if (view)
            view->CommitEditor();
    ShowRefusal();
}

// The exchange empties FRefusal before the box opens, as arguments are evaluated before the call.
// A second call arriving while the box is open, such as the queued one from MakeView, finds
// nothing and does not repeat the message.
void TGridWindow::ShowRefusal()
{
    if (!FRefusal.isEmpty())
        Show(QMessageBox::Information, QString::fromUtf8(CheckCaption),
             std::exchange(FRefusal, QString()));
}

// The commit comes before the count: a value typed but not yet given to the model would otherwise
// be missing from it, and the window could close with no question asked.
bool TGridWindow::MayDiscard()
{
    CommitEditors();
    if (ChangedCount() == 0)
        return true;
    return Show(QMessageBox::Question, QString::fromUtf8(AskCaption),
                QString::fromUtf8(UnwrittenQuestion), QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

bool TGridWindow::OpenFile(const AnsiString& path) { return MayDiscard() && LoadFile(path); }

// Does not ask about unwritten changes; callers go through MayDiscard first. A failed load returns
// before the undo steps, the title and the remembered folder are touched.
bool TGridWindow::LoadFile(const AnsiString& path)
{
    const TOutcome loaded = FSave.Load(path);
    if (!loaded.Ok) {
        Show(QMessageBox::NoIcon, QApplication::applicationName(), FromAnsi(loaded.Message));
        return false;
    }
    // The undo steps belong to cells of the save that was loaded before; kept, they would put its
    // values into the new one.
    FUndo.clear();
    for (size_t t = 0; t < FModels.size(); ++t) {
        FModels[t]->Reload();
        if (FViews[t])
            FViews[t]->FitColumnsToContents();
    }
    const QString shown = PathText(path);
    FFileLabel->SetWholeText(shown);
    FLastFolder = QFileInfo(shown).absolutePath();
    KeepLastFolder(PathBytes(FLastFolder));
    View(CurrentTab()).setFocus();
    setWindowTitle(QStringLiteral("%1 - %2[*]")
                       .arg(QString::fromUtf8(GridTitle), QFileInfo(shown).fileName()));
    UpdateStatus();
    return true;
}

AnsiString TGridWindow::ChosenPath() { return PathBytes(ChooseFile()); }

void TGridWindow::Open()
{
    if (!MayDiscard())
        return;
    const AnsiString path = ChosenPath();
    if (!path.empty())
        LoadFile(path);
}

// Works without a loaded save too: the person then picks a file, and its history is shown without
// loading it into the grid. An empty path means the chooser was cancelled.
void TGridWindow::ShowHistory()
{
    CommitEditors();
    const AnsiString path = FSave.Loaded() ? FSave.FileName() : ChosenPath();
    if (path.empty())
        return;
    THistoryWindow history(*this, path);
    history.exec();
}

bool TGridWindow::RestoreState(const AnsiString& path, const TSaveState& state)
{
    // FWriting is tested first, so that a restore asked for during a write is refused without
    // committing an editor or opening a box.
    if (FWriting || !MayDiscard())
        return false;
    const QString shown = PathText(path);
    if (Show(QMessageBox::Question, QString::fromUtf8(AskCaption),
             QStringLiteral(
                 "ファイル %1 を%2に戻しますか？今の状態は履歴に残るので、履歴の 1 番の版に"
                 "戻せば取り消せます。")
                 .arg(shown, StateName(state)),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    bool restored;
    {
        // The block sets the flag for the restore alone. Leaving it puts FWriting back, on every
        // way out, an exception included, before the file is loaded again and the closing message
        // appears.
        const QScopedValueRollback<bool> writing(FWriting, true);
        TWindowPrompts prompts(*this);
        restored = RestoreFromWindow(path, state, prompts, SaveLockTimeoutMs);
        statusBar()->clearMessage();
    }
    if (!restored)
        return false;
    // The cells the player agreed to lose give way to the file restored.
    LoadFile(path);
    Show(QMessageBox::NoIcon, QApplication::applicationName(),
         QStringLiteral("%1 を%2に戻しました。戻す前の状態は履歴の 1 番の版です。")
             .arg(shown, StateName(state)));
    return true;
}

bool TGridWindow::Write()
{
    CommitEditors();
    // Tested after the commit, which may have shown a box of its own. Refusing while FWriting is
    // set keeps a second write from starting inside the event loop of the first one's wait.
    if (!FSave.Loaded() || FWriting)
        return false;
    const QScopedValueRollback<bool> writing(FWriting, true);
    TWindowPrompts prompts(*this);
    TZubBackUpFile backup(nullptr);
    const TWindowWrite done = WriteFromWindow(FSave.Records(), backup, prompts, SaveLockTimeoutMs);
    // Takes away the text that Wait may have left in the status bar; nothing else clears it.
    statusBar()->clearMessage();
    if (done == TWindowWrite::NotWritten)
        return false;
    // The cells show the file as written, or as read for the merge: the other program's
    // values too, the marks left only on what is not written yet.
    FSave.ImageReplaced();
    for (TTableModel* model : FModels)
        model->MarksChanged();
    // There are results between NotWritten and Written, in which the image in memory was replaced
    // but the write did not complete. The cells have been refreshed for those as well, yet the
    // caller gets false and no success message is shown.
    if (done != TWindowWrite::Written)
        return false;
    Show(QMessageBox::NoIcon, QApplication::applicationName(),
         QStringLiteral("データを書き換えました。"));
    return true;
}

// column goes in as the field to propose and comes out as the one chosen; both it and value are
// left alone on Cancel. With -1 no field matches, and the combo box stays on its first item.
bool TGridWindow::DefaultBulkValue(const TTableModel& table, int& column, int32_t& value)
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("一括設定"));
    auto* fields = new QComboBox(&dialog);
    fields->setObjectName(QStringLiteral("BulkField"));
    auto* number = new QSpinBox(&dialog);
    number->setObjectName(QStringLiteral("BulkValue"));
    for (int c = TTableModel::FirstValueColumn; c < table.columnCount(); ++c)
        if (const TFieldDef* field = table.Field(c)) {
            // Each item carries its column number as data, because columns without a field are
            // skipped and the item's position is therefore not the column.
            fields->addItem(QStringLiteral("%1（%2～%3）")
                                .arg(FromAnsi(field->Label))
                                .arg(field->Min)
                                .arg(field->Max),
                            c);
            if (c == column)
                fields->setCurrentIndex(fields->count() - 1);
        }
    const auto follow = [&]() {
        const TFieldDef* field = table.Field(fields->currentData().toInt());
        // QSpinBox pulls its value into a new range: 250 typed for one field becomes 100 on
        // changing to a field that ends at 100. The value accepted therefore fits the field chosen
        // last.
        number->setRange(field->Min, field->Max);
    };
    follow();
    connect(fields, &QComboBox::currentIndexChanged, &dialog, follow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("項目(&I):"), fields);
    form->addRow(QStringLiteral("値(&V):"), number);
    form->addRow(buttons);
    number->setFocus();
    number->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    column = fields->currentData().toInt();
    value = number->value();
    return true;
}

// Sets one column in every row that has a selected cell, whichever columns those cells are in; the
// current cell only proposes the column. The edits are checked together first, so that one refusal
// leaves all the rows as they were.
void TGridWindow::BulkSet()
{
    CommitEditors();
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    TTableModel& model = Model(CurrentTab());
    const QModelIndex current = Proxy(CurrentTab()).mapToSource(View(CurrentTab()).currentIndex());
    int column = model.Field(current.column()) ? current.column() : -1;
    int32_t value = 0;
    if (!AskBulkValue(model, column, value))
        return;
    std::vector<TTableModel::TCellEdit> edits;
    for (int row : rows)
        edits.push_back({row, column, value});
    const QString refused = model.Check(edits);
    if (!refused.isEmpty()) {
        Show(QMessageBox::Information, QString::fromUtf8(CheckCaption), refused);
        return;
    }
    model.Apply(edits, QStringLiteral("一括設定（%1 を %2、%3 件）")
                           .arg(model.ColumnLabel(column))
                           .arg(value)
                           .arg(rows.size()));
}

// Works cell by cell, unlike BulkSet: each selected cell gets the maximum of its own field.
// Selecting a name and two values in one row makes two edits, as a column without a field is
// skipped.
void TGridWindow::SetMaximum()
{
    CommitEditors();
    TTableModel& model = Model(CurrentTab());
    const QSortFilterProxyModel& proxy = Proxy(CurrentTab());
    std::vector<TTableModel::TCellEdit> edits;
    for (const QModelIndex& index : SelectedCells()) {
        const QModelIndex source = proxy.mapToSource(index);
        if (const TFieldDef* field = model.Field(source.column()))
            edits.push_back({source.row(), source.column(), field->Max});
    }
    model.Apply(edits, QStringLiteral("最大値（%1 件）").arg(edits.size()));
}

void TGridWindow::TickAll()
{
    CommitEditors();
    TTableModel& model = Model(CurrentTab());
    if (model.Table().SwitchOffsets.empty())
        return;
    // The switch column is the last of the table's value columns. If the values began at column 2
    // and ColumnCount were 10, they would fill columns 2 to 11, and 2 + 10 - 1 = 11 is the last.
    const int column = TTableModel::FirstValueColumn + TSaveRecords::ColumnCount(model.Table()) - 1;
    std::vector<TTableModel::TCellEdit> edits;
    for (int row : SelectedRows())
        edits.push_back({row, column, TSaveRecords::SwitchMax(model.Table())});
    // SelectedRows gives each row once, so the number of edits is also the number of people named
    // in the undo step.
    model.Apply(edits, QStringLiteral("全員Ｍａｘ（%1 人）").arg(edits.size()));
}

// The proxy is passed along with the cells, since the selected indexes belong to it and it holds
// the rows as sorted and filtered. An empty selection leaves the clipboard as it is.
void TGridWindow::Copy()
{
    CommitEditors();
    const QModelIndexList cells = SelectedCells();
    if (!cells.isEmpty())
        QApplication::clipboard()->setText(SelectionTsv(Proxy(CurrentTab()), cells));
}

void TGridWindow::CopyTable()
{
    CommitEditors();
    if (FSave.Loaded())
        QApplication::clipboard()->setText(TableTsv(Proxy(CurrentTab())));
}

bool TGridWindow::Paste()
{
    CommitEditors();
    if (!FSave.Loaded())
        return false;
    TTableModel& model = Model(CurrentTab());
    // The plan is made in full before any cell changes, so a paste with an error is refused as a
    // whole. The current cell is passed beside the selection because paste is enabled even when
    // nothing is selected.
    const TPastePlan plan =
        PlanPaste(Proxy(CurrentTab()), model, SelectedCells(), View(CurrentTab()).currentIndex(),
                  QApplication::clipboard()->text());
    if (!plan.Error.isEmpty()) {
        Show(QMessageBox::Information, QString::fromUtf8(CheckCaption), plan.Error);
        return false;
    }
    return model.Apply(plan.Edits, QStringLiteral("貼り付け（%1 件）").arg(plan.Edits.size()));
}

void TGridWindow::closeEvent(QCloseEvent* event)
{
    // During a write the close is refused without a question. The order matters: MayDiscard would
    // commit editors and open a box in the middle of the write.
    if (!FWriting && MayDiscard())
        event->accept();
    else
        event->ignore();
}
