#include "config/ConfigLoader.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace configloader {

std::string notFoundMessage(const std::string& name)
{
    return "shared/" + name + " 를 찾을 수 없음";
}

std::string parseMessage(const std::string& name, const std::string& error)
{
    return "shared/" + name + " 파싱 실패: " + error;
}

std::string readFirst(const QStringList& dirs, const std::string& name)
{
    const QString rel = QString::fromStdString(name);
    for (const QString& dir : dirs) {
        const QString path = dir + QLatin1Char('/') + rel;
        // Any unreadable candidate (absent, no permission, a folder) passes the
        // search on to the next folder.
        if (QFileInfo(path).isDir())
            continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            continue;
        return bytes.toStdString();
    }
    throw ConfigLoadError(ConfigLoadError::Kind::NotFound, notFoundMessage(name));
}

void fatal(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // No exit handlers: another thread may be waiting on this very load.
    std::_Exit(EXIT_FAILURE);
}

} // namespace configloader
