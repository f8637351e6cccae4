// The grid window (一覧表): both tables of one save side by side in two tabs, 国 and 将軍.
//
//   open  -> TGridSave::Load (both tables checked for length) -> both models reset
//   edit, bulk edit, paste -> TTableModel::Apply -> one step on the shared QUndoStack
//   履歴 -> THistoryWindow (historywindow.h) -> RestoreState -> the windows' restore -> loaded
//   write -> the windows' write (savefile/savewrite.h): a save changed on disk gets only the
//            changed cells -> every cell shown again from the file written, marks cleared
//
// Each tab is a TFrozenTableView over a QSortFilterProxyModel (sort by any column, filter
// by name) over its TTableModel. Message boxes and the open dialog go through the members
// MessageBox and ChooseFile, so that a test can answer them.
#pragma once

#include "gridsave.h"
#include "savefile/saveroad.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QModelIndexList>
#include <QUndoStack>

#include <functional>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTabWidget;
class TElidedLabel;
class TFrozenTableView;
class TTableModel;
struct TSaveState;

extern const char* const GridTitle; // "草原覇王記 一覧表"

class TGridWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TGridWindow(QWidget* parent = nullptr);
    ~TGridWindow() override;

    // The seams for tests: a message box (icon, caption, text, buttons, default button) and
    // the open dialog (the chosen path, or "" when cancelled).
    std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&, const QString&,
                                              QMessageBox::StandardButtons,
                                              QMessageBox::StandardButton)>
        MessageBox;
    std::function<QString()> ChooseFile;
    // How long a write waits for another writer of the save.
    int SaveLockTimeoutMs = DefaultSaveLockTimeoutMs;
    // The 一括設定 dialog: the column (a model column of table) and the value, false when
    // cancelled.
    std::function<bool(const TTableModel& table, int& column, int32_t& value)> AskBulkValue;

    // Opens path (the system's bytes), after the question about unwritten changes; false when it
    // was not opened.
    bool OpenFile(const AnsiString& path);
    bool Write();
    int ChangedCount() const;
    // Brings state (a version or the .BAK of the save at path) back over that save on the road:
    // after the close question when cells are unwritten, then 「…に戻しますか？」; the grid then
    // shows the file restored. True when it was restored.
    bool RestoreState(const AnsiString& path, const TSaveState& state);

    TGridSave& Save() { return FSave; }
    QUndoStack& UndoStack() { return FUndo; }
    TTableModel& Model(int tab) const;
    QSortFilterProxyModel& Proxy(int tab) const;
    // The tab's table, made when first asked for (its tab first shown).
    TFrozenTableView& View(int tab);
    QTabWidget& Tabs() const { return *FTabs; }
    QLineEdit& Filter() const { return *FFilter; }
    QString StatusText() const;

    // The actions of the menus, on the tab shown.
    void Open();
    void BulkSet();
    void SetMaximum();
    void TickAll();
    void Copy();
    void CopyTable();
    // 履歴: the history of the save loaded, or when none is, of the one chosen in the open
    // dialog (a save too damaged to load still has its history).
    void ShowHistory();
    // True when the block was pasted; a refusal has been shown.
    bool Paste();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TFrozenTableView* MakeView(size_t tab);
    int CurrentTab() const;
    // The source rows of the selection, in the view's order.
    std::vector<int> SelectedRows() const;
    QModelIndexList SelectedCells() const;
    // Gives every open editor's value to its cell, and says what a cell refused.
    void CommitEditors();
    // The refusal of a typed value, once its editor has closed.
    void ShowRefusal();
    // True when nothing is unwritten, or the person agrees to lose it.
    bool MayDiscard();
    // Loads path; a file that cannot be loaded is shown and leaves the loaded one in place.
    bool LoadFile(const AnsiString& path);
    // The open dialog's choice as the system's bytes, "" when cancelled.
    AnsiString ChosenPath();
    void UpdateStatus();
    void UpdateActions();
    QMessageBox::StandardButton
    Show(QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    bool DefaultBulkValue(const TTableModel& table, int& column, int32_t& value);

    TGridSave FSave;
    QUndoStack FUndo;
    std::vector<TTableModel*> FModels;
    std::vector<QSortFilterProxyModel*> FProxies;
    std::vector<QWidget*> FPages;
    std::vector<TFrozenTableView*> FViews; // nullptr until its tab is first shown
    QTabWidget* FTabs;
    QLineEdit* FFilter;
    TElidedLabel* FFileLabel;
    QLabel* FChangedLabel;
    QAction* FWriteAction;
    QAction* FBulkAction;
    QAction* FMaxAction;
    QAction* FTickAction;
    QAction* FPasteAction;
    QAction* FCopyAction;
    QAction* FCopyTableAction;
    QString FRefusal; // a typed value's refusal not yet shown
    // Where the open dialog starts when no save is loaded: the folder of the last save loaded,
    // in this run or (kept in the settings store) an earlier one.
    QString FLastFolder;
    // A write waits for another writer with the event loop running: the window must not
    // close under it.
    bool FWriting = false;
};
