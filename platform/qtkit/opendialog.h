// The open dialog of every window of the house: Qt's own dialog (the same on every desktop),
// its texts, sizes and dates in Japanese, its columns wide enough for them, and folders of
// the caller's choosing in its sidebar.
#pragma once

#include "qtkit/sidebarfolder.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QUrl>

#include <string>
#include <vector>

struct TOpenFileRequest {
    QString Caption;         // empty: Qt's own
    QStringList NameFilters; // Qt's "description (pattern pattern)" entries
    QString Directory;       // where it opens; empty or no folder: the platform's default
    QFileDialog::FileMode Mode = QFileDialog::AnyFile;
    TFolderSearch SidebarFolders; // may be empty
};

class TOpenFileDialog : public QFileDialog {
public:
    TOpenFileDialog(QWidget* parent, const TOpenFileRequest& request);
    // Takes the caller's folders off the sidebar again before Qt keeps it.
    ~TOpenFileDialog() override;

    // The file chosen, as the file system spells it; empty when none was.
    std::string ChosenFile() const;

private:
    void AddToSidebar(const std::vector<TSidebarFolder>& folders);
    // Gives the caller's folders their names again wherever Qt has named them after the folder.
    void NameSidebar();
    void WidenSidebar();

    QFutureWatcher<std::vector<TSidebarFolder>> FSearch;
    QList<QUrl> FAdded;
    QHash<QUrl, QString> FNames;
};
