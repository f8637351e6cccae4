#include "helpviewer/helpwindow.h"

#include "helplink/ownerlink.h"
#include "helpviewer/ownerwatch.h"
#include "qtkit/japanese.h"
#include "qtkit/pathtext.h"
#include "qtkit/screenfit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

const char* const HelpViewerCaption = "草原覇王記 改造プログラム ヘルプ";

namespace {

QString FromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The Japanese gothic face that the editor's own windows use on this platform.
QFont ViewerFont()
{
    QFont face = GothicFace();
    face.setPointSize(11);
    return face;
}

void ShowFailure(const QString& text)
{
    QMessageBox::critical(nullptr, QString::fromUtf8(HelpViewerCaption), text);
}

// The owner's channel on standard input (helplink/ownerlink.h): each line is
// a topic to show in front, and its end (the owner closed it or died) ends the viewer, its
// message boxes included.
class OwnerChannel {
public:
    OwnerChannel() : Watch([this](const std::string& piece) { Take(piece); }) {}
    HelpWindow* Window = nullptr;

private:
    void Take(const std::string& piece)
    {
        if (piece.empty()) {
            QApplication::quit();
            return;
        }
        for (const std::string& line : Lines.Take(piece.data(), piece.size())) {
            int context = 0;
            if (Window && ParseContextNumber(line, context)) {
                Window->ShowTopic(context);
                Window->showNormal();
                Window->raise();
                Window->activateWindow();
            }
        }
    }

    TOwnerLines Lines;
    TOwnerWatch Watch; // after Lines, which its pieces go to
};

} // namespace

HelpWindow::HelpWindow(HelpFile file, int context, QWidget* parent)
    : QWidget(parent),
      File(std::move(file)),
      TopicList(new QListWidget(this)),
      TitleLabel(new QLabel(this)),
      TextView(new QTextBrowser(this))
{
    setWindowTitle(QString::fromUtf8(HelpViewerCaption));
    setFont(ViewerFont());

    TopicList->setObjectName(QStringLiteral("TopicList"));
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TextView->setObjectName(QStringLiteral("TextView"));

    for (const HelpTopic& topic : File.Topics) {
        auto* item = new QListWidgetItem(FromUtf8(topic.Title), TopicList);
        item->setData(Qt::UserRole, topic.Context);
    }
    TopicList->setFixedWidth(210);

    QFont titleFont = ViewerFont();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    TitleLabel->setFont(titleFont);
    TitleLabel->setWordWrap(true);

    auto* right = new QVBoxLayout;
    right->addWidget(TitleLabel);
    right->addWidget(TextView, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(TopicList);
    layout->addLayout(right, 1);
    // The design size, but never more than the screen shows (at a scale of 2 it is 1520 × 1080).
    resize(QSize(760, 540).boundedTo(screen()->availableSize() * 9 / 10));
    // Where the window manager would put it, it may hang below the screen's edge.
    OpenWhole(this);

    // Links between topics are "topic:N"; the viewer follows them itself and opens nothing else.
    TextView->setOpenLinks(false);
    connect(TextView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        int context = 0;
        if (url.scheme() == QLatin1String("topic") &&
            ParseContextNumber(url.path().toStdString(), context))
            ShowTopic(context);
    });
    connect(TopicList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            ShowTopic(item->data(Qt::UserRole).toInt());
    });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    ShowTopic(context);
}

void HelpWindow::ShowTopic(int context)
{
    const HelpTopic* topic = File.Find(context);
    if (!topic || context == Current)
        return;
    Current = context;
    TitleLabel->setText(FromUtf8(topic->Title));
    TextView->setMarkdown(FromUtf8(topic->Text));
    const int row = static_cast<int>(topic - File.Topics.data());
    if (TopicList->currentRow() != row)
        TopicList->setCurrentRow(row);
}

int RunHelpViewer(QStringList arguments)
{
    QApplication::setFont(ViewerFont());
    std::unique_ptr<OwnerChannel> owner;
    if (arguments.size() > 1 && arguments[1] == QLatin1String("--owner")) {
        arguments.removeAt(1);
        owner = std::make_unique<OwnerChannel>();
    }
    if (arguments.size() != 3) {
        ShowFailure(QStringLiteral("使い方：qfhelp ヘルプファイル トピック番号"));
        return HelpUsage;
    }
    HelpRequest request = OpenHelpRequest(PathBytes(arguments[1]), arguments[2].toStdString());
    if (!request.Ok()) {
        ShowFailure(FromUtf8(request.ErrorMessage));
        return HelpFailed;
    }
    HelpWindow window(std::move(request.File), request.Context);
    if (owner)
        owner->Window = &window;
    window.show();
    QApplication::exec();
    return HelpShown;
}
