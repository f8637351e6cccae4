#include "qtkit/pathtext.h"

QString PathText(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

std::string PathBytes(const QString& path) { return path.toStdString(); }
