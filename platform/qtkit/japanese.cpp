#include "qtkit/japanese.h"

#include "qtkit/systemfaces.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt 6 moved the names of file kinds ("Folder", "Drive", "File") from the file dialog's
// context to the icon provider's, and its Japanese translation knows them only under the old
// one: the open dialog's list would call every folder "Folder".
class TMovedContexts : public QTranslator {
public:
    TMovedContexts(const QTranslator* qt, QObject* parent) : QTranslator(parent), FQt(qt) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return FQt->translate("QFileDialog", source, disambiguation, n);
    }

private:
    const QTranslator* FQt;
};

// The layouts name the original's Japanese fonts, which a Japanese Windows has; elsewhere IPA's
// Gothic faces, made to their metrics (fonts-ipafont-gothic), stand for them. A face the system
// has is used itself: the layer names a control's face by its substitute.
QString FaceFor(const char* name, const QString& substitute)
{
    const QString family = QString::fromUtf8(name);
    return SystemHasFace(family) ? family : substitute;
}

void SubstituteWhereMissing(std::initializer_list<const char*> names, const QString& substitute)
{
    for (const char* name : names)
        if (FaceFor(name, substitute) == substitute)
            QFont::insertSubstitution(QString::fromUtf8(name), substitute);
}

} // namespace

QFont GothicFace() { return QFont(FaceFor("ＭＳ Ｐゴシック", QStringLiteral("IPAPGothic"))); }

void SetUpJapanese(QApplication& app)
{
    SubstituteWhereMissing({"ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic"},
                           QStringLiteral("IPAPGothic"));
    SubstituteWhereMissing({"ＭＳ ゴシック", "MS Gothic"}, QStringLiteral("IPAGothic"));
    // Every text of the program is Japanese, so Qt's own texts (the open dialog's labels and
    // buttons) are too, whatever the desktop's language (qt6-translations-l10n), and so are
    // the names of file types that come from the MIME database ("不明").
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Installed first, so consulted after Qt's own.
        QApplication::installTranslator(new TMovedContexts(translator, &app));
        QApplication::installTranslator(translator);
    }
}
