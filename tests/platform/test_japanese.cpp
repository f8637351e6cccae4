// The Japanese set-up on a machine that has the original's face, as a Japanese Windows has
// "ＭＳ Ｐゴシック": a stand-in of that name (IPA's P Gothic under the names "MS PGothic" and
// "ＭＳ Ｐゴシック", made by standin_font.py) is among the fonts before the set-up runs. Its names
// are drawn in it, not in the IPA face that stands for them elsewhere, and so is the windows'
// Gothic face; the fixed-pitch "ＭＳ ゴシック", which this machine still lacks, is drawn in
// IPAGothic. A name that fontconfig only maps onto another face ("MS UI Gothic" onto DejaVu Sans,
// by a configuration of the test's own) is no face the system has: it is drawn in IPA's face.
#include "qtkit/japanese.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

TEST(JapaneseFaces, AFaceTheSystemHasIsDrawnItselfAndOnlyAMissingOneBySubstitute)
{
    static int argc = 1;
    static char name[] = "test_japanese";
    static char* argv[] = {name, nullptr};
    // Read by fontconfig when the first font is looked up, so it is set before the application.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QFile mapping(config.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(mapping.open(QIODevice::WriteOnly));
    mapping.write(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <alias binding="same">
    <family>MS UI Gothic</family>
    <prefer><family>DejaVu Sans</family></prefer>
  </alias>
</fontconfig>
)");
    mapping.close();
    setenv("FONTCONFIG_FILE", mapping.fileName().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")));
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(QF_STANDIN_FONT));
    ASSERT_GE(id, 0) << QF_STANDIN_FONT;
    const QStringList standIn = QFontDatabase::applicationFontFamilies(id);
    ASSERT_FALSE(standIn.isEmpty());
    SetUpJapanese(app);

    const struct {
        const char* name;
        bool standIn; // drawn in the stand-in, else in `family`
        const char* family;
    } cases[] = {
        {"ＭＳ Ｐゴシック", true, ""},         {"MS PGothic", true, ""},
        {"ＭＳ ゴシック", false, "IPAGothic"}, {"MS Gothic", false, "IPAGothic"},
        {"MS UI Gothic", false, "IPAPGothic"},
    };
    for (const auto& c : cases) {
        const QString drawn =
            QFontInfo(QFont(QFont::substitute(QString::fromUtf8(c.name)))).family();
        if (c.standIn)
            EXPECT_TRUE(standIn.contains(drawn))
                << c.name << " is drawn in " << drawn.toStdString();
        else
            EXPECT_EQ(drawn.toStdString(), c.family) << c.name;
    }
    EXPECT_TRUE(standIn.contains(QFontInfo(GothicFace()).family()))
        << QFontInfo(GothicFace()).family().toStdString();
}

} // namespace
