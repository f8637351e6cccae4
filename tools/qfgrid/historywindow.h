// 履歴: the earlier states of the grid's save, for a player who does not use qfsave. The list
// holds the versions of the save's history (numbered as qfsave history numbers them, the first
// version marked) and its .BAK, each with how many values differ from the file on disk now; the
// state picked is compared with that file value by value, and 「この版に戻す」 asks the grid to
// bring it back (TGridWindow::RestoreState: on the road, the state it replaces kept as the newest
// version, so that a restore of that version undoes it).
#pragma once

#include "savefile/versions.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class TGridWindow;

class THistoryWindow : public QDialog {
    Q_OBJECT
public:
    // The history of the save at path (the system's bytes), which the grid may not have loaded:
    // a save too damaged to load can still be brought back.
    THistoryWindow(TGridWindow& grid, const AnsiString& path);

    // Reads the list again, and the file now; the first state is picked.
    void Refresh();
    // Restores the state picked (through the grid, which asks first); true when it was restored.
    bool RestorePicked();

    const std::vector<TSaveState>& States() const { return FStates; }
    QTreeWidget& StateList() const { return *FList; }
    QTreeWidget& DifferenceList() const { return *FDifferences; }
    QPushButton& RestoreButton() const { return *FRestore; }

private:
    // The state picked in the list, or nullptr.
    const TSaveState* Picked() const;
    void ShowDifferences();

    TGridWindow& FGrid;
    const AnsiString FPath;
    std::vector<TSaveState> FStates;
    QLabel* FNote;
    QTreeWidget* FList;
    QLabel* FSummary;
    QTreeWidget* FDifferences;
    QPushButton* FRestore;
};

// How the list names a state: 「3 番の版（2026-12-20 18:52:40）」, 「バックアップ User1.BAK
// （2026-12-20 18:52:40）」; the time local.
QString StateName(const TSaveState& state);
QString LocalTimeText(int64_t nanoseconds);
