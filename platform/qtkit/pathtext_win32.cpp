#include "qtkit/pathtext.h"

#include <QDir>

QString PathText(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// Qt names folders with '/', Windows with '\': a path the program keeps, shows or backs up
// beside (its folder split off at the last '\') is spelt as the system spells it.
std::string PathBytes(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }
