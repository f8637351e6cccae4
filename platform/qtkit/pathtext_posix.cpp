/*
 * Hands both conversions to QFile, passing the path's length instead of relying on a terminator.
 */
#include "qtkit/pathtext.h"

#include <QFile>

QString PathText(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
