#include "vcl/dialogs.h"

#include "vcl/layout.h"
#include "vcl/qtprivate.h"

#include "rtl/winesaves.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TButtonDef {
    const char* Text;
    int Id;
    QMessageBox::ButtonRole Role;
};

// The buttons of the Japanese system, in its order.
std::vector<TButtonDef> ButtonsFor(int flags)
{
    const TButtonDef ok{"OK", IDOK, QMessageBox::AcceptRole};
    const TButtonDef cancel{"キャンセル", IDCANCEL, QMessageBox::RejectRole};
    const TButtonDef yes{"はい(&Y)", IDYES, QMessageBox::YesRole};
    const TButtonDef no{"いいえ(&N)", IDNO, QMessageBox::NoRole};
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    default: return {ok};
    }
}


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
    const int pad = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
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
            header->resizeSection(NameColumn, std::max(header->sectionSizeHint(NameColumn),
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

// Adds the folders that hold saves inside the Wine and Proton prefixes to the dialog's
// sidebar, after Qt's own places. The search runs on a worker thread and the folders come when
// it returns, so the dialog shows at once whatever the prefixes hold. They are taken off again
// before the dialog ends: Qt keeps the sidebar for every Qt program of the user
// (QtProject.conf), where these folders do not belong.
class TSaveFolderPlaces {
public:
    explicit TSaveFolderPlaces(QFileDialog& dialog) : FDialog(dialog)
    {
        QObject::connect(&FSearch, &QFutureWatcher<TSaveSearch>::finished, &dialog,
                         [this] { Add(FSearch.result()); });
        FSearch.setFuture(QtConcurrent::run(
            [places = TWinePlaces::FromEnvironment()] { return FindWineSaves(places); }));
    }

    ~TSaveFolderPlaces()
    {
        QList<QUrl> urls = FDialog.sidebarUrls();
        for (const QUrl& url : FAdded)
            urls.removeAll(url);
        FDialog.setSidebarUrls(urls);
    }

    TSaveFolderPlaces(const TSaveFolderPlaces&) = delete;
    TSaveFolderPlaces& operator=(const TSaveFolderPlaces&) = delete;

private:
    void Add(const TSaveSearch& found)
    {
        QList<QUrl> urls = FDialog.sidebarUrls();
        for (const AnsiString& folder : found.Folders) {
            const QString name = QFile::decodeName(folder.c_str());
            // A name that is no text in the locale's encoding would name another folder.
            if (QFile::encodeName(name).toStdString() != folder)
                continue;
            const QUrl url = QUrl::fromLocalFile(name);
            if (urls.contains(url))
                continue; // the player's own bookmark stays the player's
            urls << url;
            FAdded << url;
        }
        FDialog.setSidebarUrls(urls);
    }

    QFileDialog& FDialog;
    QFutureWatcher<TSaveSearch> FSearch;
    QList<QUrl> FAdded;
};

class TQtDialogs : public TDialogs {
public:
    int MessageBox(const TMessageRequest& r) override
    {
        QMessageBox box;
        // A title and a close box, as the system's message box has; no size boxes.
        box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        box.setWindowTitle(QStr(r.Caption));
        box.setText(QStr(r.Text));
        box.setWindowModality(Qt::ApplicationModal);
        switch (r.Flags & 0xF0) {
        case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
        }
        const std::vector<TButtonDef> defs = ButtonsFor(r.Flags);
        std::vector<std::pair<QAbstractButton*, int>> buttons;
        for (const TButtonDef& d : defs) {
            QPushButton* b = box.addButton(QString::fromUtf8(d.Text), d.Role);
            buttons.emplace_back(b, d.Id);
            // Escape is Cancel, or OK when OK stands alone; Yes/No boxes must be answered.
            if (d.Id == IDCANCEL || defs.size() == 1)
                box.setEscapeButton(b);
        }
        const size_t defaultButton = std::min<size_t>((r.Flags & 0xF00) >> 8, buttons.size() - 1);
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultButton].first));
        CentreWhenFramed(&box);
        RunModal([&box] { return box.exec(); });
        for (const auto& [b, id] : buttons)
            if (box.clickedButton() == b)
                return id;
        return (r.Flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }

    bool OpenFile(TOpenDialog& d) override
    {
        QFileDialog dialog(QApplication::activeWindow());
        // Qt's own dialog everywhere, so it looks and behaves the same on every desktop.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The descriptions name their patterns already ("セーブデータ（User*.qf）").
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The file name field takes any name; a file that does not exist is the loader's to
        // refuse, as with the original dialog.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setProxyModel(new TJapaneseFileList(&dialog));
        dialog.setNameFilters(NameFilters(d.Filter));
        const QString initial = QFile::decodeName(d.InitialDir.c_str());
        if (!initial.isEmpty() && QFileInfo(initial).isDir())
            dialog.setDirectory(initial);
        FitDetails(dialog);
        TSaveFolderPlaces places(dialog);
        if (RunModal([&dialog] { return dialog.exec(); }) != QDialog::Accepted)
            return false;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            return false;
        const QByteArray name = QFile::encodeName(files.first());
        d.FileName = AnsiString(name.constData(), static_cast<size_t>(name.size()));
        return true;
    }

    // "description|pattern|description|pattern" into Qt's "description (pattern)" entries;
    // ';' separates patterns in one entry.
    static QStringList NameFilters(const AnsiString& filter)
    {
        const QStringList parts = QStr(filter).split(QLatin1Char('|'));
        QStringList result;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            result << parts[i] + QStringLiteral(" (") +
                          QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                          QLatin1Char(')');
        return result;
    }
};

} // namespace

TDialogs& QtDialogs()
{
    static TQtDialogs dialogs;
    return dialogs;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TLayoutComponent(AOwner) {}

bool TOpenDialog::ReadProperty(const AnsiString& name, const TLayoutValue& v)
{
    if (name == "Filter")
        Filter = v.AsString();
    else if (name == "FileName")
        FileName = v.AsString();
    else if (name == "InitialDir")
        InitialDir = v.AsString();
    else
        return false;
    return true;
}
