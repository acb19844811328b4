/*
 * Builds the ordered folder lists from where the executable lies, with the installed share folder
 * first and a second one appended when the matching macro is defined. Whether a folder exists is
 * not checked.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// <prefix>/share/mewdrift for an executable installed at <prefix>/bin.
QString installedShareDir()
{
    QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty()) // no application object yet
        exeDir = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    // An executable in /opt/app/bin gives /opt/app/share/mewdrift; cleanPath folds the ".." as
    // text.
    return QDir::cleanPath(exeDir + "/../share/mewdrift");
}

} // namespace

namespace Resources {

QStringList sharedDirs()
{
    QStringList dirs{installedShareDir() + "/shared"};
#ifdef MEWDRIFT_SOURCE_SHARED_DIR
    dirs << QStringLiteral(MEWDRIFT_SOURCE_SHARED_DIR);
#endif
    return dirs;
}

QStringList infoDirs()
{
    QStringList dirs{installedShareDir()};
#ifdef MEWDRIFT_BUILD_SHARE_DIR
    dirs << QStringLiteral(MEWDRIFT_BUILD_SHARE_DIR);
#endif
    return dirs;
}

} // namespace Resources
