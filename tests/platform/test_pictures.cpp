// The pictures of the program's start, read without Qt's image plug-ins: the window icon
// (ReadPng) and the Fusion style's picture of a group box's frame, which the style loads by its
// file name and finds in the pixmap cache (CacheStylePictures, run by the Qt application's
// set-up). Each is the same picture as Qt's own reading gives, and no image plug-in was loaded
// for them; Qt's own reading loads them, which shows the check can see them.
#include "vcl/qtprivate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>

#include <fstream>
#include <string>

namespace {

bool ImagePluginLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/imageformats/") != std::string::npos)
            return true;
    return false;
}

TEST(StartPictures, AreQtsOwnPicturesReadWithoutTheImagePlugins)
{
    QtApplication();
    ASSERT_EQ(QApplication::style()->name().toStdString(), "fusion");
    ASSERT_FALSE(ImagePluginLoaded());

    const QString frame =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    const QImage styleLoads = QPixmap(frame).toImage(); // as the style loads it
    const QImage read = ReadPng(frame);
    EXPECT_FALSE(ImagePluginLoaded());

    const QImage own = QImageReader(frame).read();
    ASSERT_FALSE(own.isNull());
    EXPECT_TRUE(ImagePluginLoaded());
    EXPECT_EQ(read, own);
    EXPECT_EQ(styleLoads, QPixmap::fromImage(own).toImage());
    EXPECT_TRUE(ReadPng(QStringLiteral(":/no/such.png")).isNull());
}

} // namespace
