// The open dialog of every window of the house: Qt's own dialog (the same on every desktop),
// its texts, sizes and dates in Japanese, its columns wide enough for them, and folders of
// the caller's choosing in its sidebar.
#pragma once

#include <QFileDialog>
#include <QFutureWatcher>
#include <QList>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

// Folders for the sidebar (paths as the file system spells them). The search may take its
// time: it runs on a worker thread, so it must not touch the GUI.
using TFolderSearch = std::function<std::vector<std::string>()>;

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
    void AddToSidebar(const std::vector<std::string>& folders);

    QFutureWatcher<std::vector<std::string>> FSearch;
    QList<QUrl> FAdded;
};
