#include "config/ConfigLoader.h"

#include "platform/SafeFile.h"

#include <cstdio>
#include <cstdlib>

namespace configloader {

namespace {
// The largest shipped file is tens of kilobytes.
constexpr qint64 kMaxResourceBytes = 4 * 1024 * 1024;
} // namespace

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
        // Any unreadable candidate (absent, no permission, a folder, a FIFO, far
        // too large) passes the search on to the next folder.
        QByteArray bytes;
        if (SafeFile::read(path, kMaxResourceBytes, &bytes) != SafeFile::ReadStatus::Ok)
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
