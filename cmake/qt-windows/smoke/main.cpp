// The smallest Widgets program on the Windows Qt: a question box in Japanese whose buttons take
// their texts from Qt's own Japanese translation, looked up where a deployed program's Qt looks
// (QLibraryInfo's translations, below the program's folder). With --check the box answers itself
// and the exit code says whether Qt drew it with the windows platform and style and whether its
// buttons read はい and いいえ.
#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QTranslator>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTranslator qtbase;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!qtbase.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                     QStringLiteral("_"), dir)) {
        std::fprintf(stderr, "qtbase_ja.qm is not in %s\n", qPrintable(dir));
        return 2;
    }
    QApplication::installTranslator(&qtbase);

    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("変更を保存しますか？"), QMessageBox::Yes | QMessageBox::No);
    if (!app.arguments().contains(QStringLiteral("--check")))
        return box.exec() == QMessageBox::Yes ? 0 : 1;

    box.show();
    QApplication::processEvents();
    const QString yes = box.button(QMessageBox::Yes)->text();
    const QString no = box.button(QMessageBox::No)->text();
    const QString style = QApplication::style()->name();
    std::printf("platform %s, style %s, buttons %s %s\n", qPrintable(QApplication::platformName()),
                qPrintable(style), yes.toUtf8().constData(), no.toUtf8().constData());
    const bool ok = QApplication::platformName() == QStringLiteral("windows") &&
                    style == QStringLiteral("windowsvista") &&
                    yes.startsWith(QStringLiteral("はい")) &&
                    no.startsWith(QStringLiteral("いいえ"));
    return ok ? 0 : 1;
}
