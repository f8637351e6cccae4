#include "qtkit/opendialog.h"
#include "qtkit/pathtext.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The columns of the dialog's detail view.
enum { NameColumn, SizeColumn, TypeColumn, DateColumn, ColumnCount };

// QFileSystemModel writes sizes and dates in the desktop's locale; the program's texts are
// Japanese whatever that is, so the list writes them in the default locale, set with the
// application.
class TJapaneseFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files ||
            (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == DateColumn)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    }
};

// Widens the size, type and date columns to their heading and `texts` (never narrows, so a
// column the player widened stays), then to what the view lists.
void WidenColumns(QTreeView* view, const QStringList (&texts)[ColumnCount])
{
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    // The item's text margins on both sides, and a little air before the next column.
    const int pad =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
        metrics.averageCharWidth();
    for (int c = SizeColumn; c < ColumnCount; ++c) {
        // (public in the item view, protected in the tree view)
        int width = std::max(header->sectionSizeHint(c),
                             static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(c));
        for (const QString& text : texts[c])
            width = std::max(width, metrics.horizontalAdvance(text) + pad);
        if (header->sectionSize(c) < width)
            header->resizeSection(c, width);
    }
}

// Grows the dialog on its first show, when its parts have their sizes and before it is on the
// screen, so that the detail view holds every column beside the sidebar, within the screen.
// The dialog shows at the size Qt gives it, and Qt restores the columns' widths it kept from
// the last dialog, so what is missing is known only then.
class TGrowToColumns : public QObject {
public:
    TGrowToColumns(QFileDialog& dialog, QTreeView* view, QWidget* views)
        : QObject(&dialog), FDialog(dialog), FView(view), FViews(views)
    {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::Show)
            return false;
        const int needed = FView->header()->length() + 2 * FView->frameWidth() +
                           FView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
        const int room = FDialog.screen()->availableGeometry().width() * 9 / 10;
        const int wanted = FDialog.width() + needed - FViews->width();
        const int width = std::min(room, wanted);
        if (width > FDialog.width())
            FDialog.resize(width, FDialog.height());
        // On a screen too narrow for that, the names give up room (Qt makes them wide) first.
        QHeaderView* header = FView->header();
        if (wanted > width)
            header->resizeSection(NameColumn,
                                  std::max(header->sectionSizeHint(NameColumn),
                                           header->sectionSize(NameColumn) - (wanted - width)));
        deleteLater();
        return false;
    }

private:
    QFileDialog& FDialog;
    QTreeView* FView;
    QWidget* FViews;
};

// Qt sizes the detail view's columns for English texts ("128.88 GB", "mp3Folder"); the
// Japanese ones are wider. Each column is made wide enough for the widest entry usual in a
// save folder before the dialog shows, and for what each folder lists once it is read.
void FitDetails(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* views = dialog.findChild<QWidget*>(QStringLiteral("stackedWidget"));
    if (!view || !views)
        return;
    const QLocale locale;
    const QStringList usual[ColumnCount] = {
        {},
        {locale.formattedDataSize(1000 * 1024 * 1024 - 1)},
        // A folder, and a save: a file of no known kind.
        {dialog.iconProvider()->type(QFileInfo(QDir::tempPath())),
         QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream")).comment()},
        {locale.toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58)), QLocale::ShortFormat)},
    };
    WidenColumns(view, usual);
    if (auto* files = dialog.findChild<QFileSystemModel*>())
        QObject::connect(files, &QFileSystemModel::directoryLoaded, view,
                         [view, usual] { WidenColumns(view, usual); });
    new TGrowToColumns(dialog, view, views);
}

} // namespace

TOpenFileDialog::TOpenFileDialog(QWidget* parent, const TOpenFileRequest& request)
    : QFileDialog(parent, request.Caption)
{
    // Qt's own dialog everywhere, so it looks and behaves the same on every desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    // The descriptions name their patterns already ("セーブデータ（User*.qf）").
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(request.Mode);
    setWindowModality(Qt::ApplicationModal);
    setProxyModel(new TJapaneseFileList(this));
    setNameFilters(request.NameFilters);
    if (!request.Directory.isEmpty() && QFileInfo(request.Directory).isDir())
        setDirectory(request.Directory);
    FitDetails(*this);
    // The folders come when the search returns, so the dialog shows at once whatever it takes.
    if (request.SidebarFolders) {
        QObject::connect(&FSearch, &QFutureWatcher<std::vector<TSidebarFolder>>::finished, this,
                         [this] { AddToSidebar(FSearch.result()); });
        // Qt names a place after its folder, and names it so again whenever the folder's entry
        // changes or the player moves the places about.
        if (auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"))) {
            QAbstractItemModel* places = sidebar->model();
            QObject::connect(places, &QAbstractItemModel::dataChanged, this,
                             [this] { NameSidebar(); });
            QObject::connect(places, &QAbstractItemModel::rowsInserted, this,
                             [this] { NameSidebar(); });
        }
        FSearch.setFuture(QtConcurrent::run(request.SidebarFolders));
    }
}

// Qt keeps the sidebar for every Qt program of the user (QtProject.conf) when the dialog ends,
// where the caller's folders do not belong.
TOpenFileDialog::~TOpenFileDialog()
{
    QList<QUrl> urls = sidebarUrls();
    for (const QUrl& url : FAdded)
        urls.removeAll(url);
    setSidebarUrls(urls);
}

std::string TOpenFileDialog::ChosenFile() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : PathBytes(files.first());
}

// After Qt's own places.
void TOpenFileDialog::AddToSidebar(const std::vector<TSidebarFolder>& folders)
{
    QList<QUrl> urls = sidebarUrls();
    for (const TSidebarFolder& folder : folders) {
        const QString path = PathText(folder.Path);
        // A name that is no text in the locale's encoding would name another folder.
        if (PathBytes(path) != folder.Path)
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (urls.contains(url))
            continue; // the player's own bookmark stays the player's
        urls << url;
        FAdded << url;
        if (!folder.Name.empty())
            FNames.insert(url, QString::fromStdString(folder.Name));
    }
    setSidebarUrls(urls);
    NameSidebar();
    WidenSidebar();
}

// Qt keeps the sidebar as narrow as the user last left it, which cuts the names given to the
// caller's folders: the sidebar grows to its widest name, to a third of the screen at most, and
// the dialog grows with it (within the screen), so that the list keeps its columns.
void TOpenFileDialog::WidenSidebar()
{
    auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!sidebar || !splitter || splitter->count() != 2)
        return;
    const int wanted = static_cast<const QAbstractItemView*>(sidebar)->sizeHintForColumn(0) +
                       2 * sidebar->frameWidth() +
                       sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar);
    const QList<int> sizes = splitter->sizes();
    const int room = screen()->availableGeometry().width();
    const int width = std::min(wanted, room / 3);
    if (sizes[0] >= width)
        return;
    resize(std::min(room * 9 / 10, this->width() + width - sizes[0]), height());
    splitter->setSizes({width, splitter->width() - width});
}

// The sidebar's rows keep their place's URL in the role after the user role (Qt's QUrlModel);
// the tip gives the whole path, since two of the caller's names may stand for folders alike.
void TOpenFileDialog::NameSidebar()
{
    auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"));
    if (!sidebar || FNames.isEmpty())
        return;
    QAbstractItemModel* places = sidebar->model();
    for (int row = 0; row < places->rowCount(); ++row) {
        const QModelIndex place = places->index(row, 0);
        const auto name = FNames.constFind(place.data(Qt::UserRole + 1).toUrl());
        if (name == FNames.constEnd() || place.data().toString() == *name)
            continue;
        places->setData(place, *name);
        places->setData(place, QDir::toNativeSeparators(name.key().toLocalFile()), Qt::ToolTipRole);
    }
}
