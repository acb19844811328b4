#include "platform/ModulePaths.h"

#include <QCoreApplication>

QStringList modulePaths(const QString& file)
{
    QStringList out;
    if (!QCoreApplication::instance())
        return out;
    const QString bin = QCoreApplication::applicationDirPath();
    out << bin + QStringLiteral("/" MEWDRIFT_MODULE_DIR_FROM_BIN "/") + file;
#ifdef MEWDRIFT_BUILD_DIR
    // Code from the build tree only for programs run from the build tree.
    if (bin.startsWith(QStringLiteral(MEWDRIFT_BUILD_DIR "/")))
        out << QStringLiteral(MEWDRIFT_BUILD_DIR "/lib/mewdrift/") + file;
#endif
    return out;
}
