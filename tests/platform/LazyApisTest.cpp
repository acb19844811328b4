// The libraries opened on first use: every function the program calls exists
// in the installed library, none of them is loaded before it is needed, and
// the program itself does not name them, so the loader never maps them at
// start-up.
#include "platform/LazyLibrary.h"
#include "platform/x11/LazyApis.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool mapped(const QString& fileStart)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression rx(QStringLiteral("/") + QRegularExpression::escape(fileStart) + QStringLiteral("[^/]*$"),
        QRegularExpression::MultilineOption);
    return rx.match(QString::fromLatin1(maps.readAll())).hasMatch();
}

} // namespace

// One process for the whole sequence: a library once loaded stays loaded.
TEST(LazyApis, EachLibraryIsMappedOnlyOnceAskedForAndEveryFunctionResolves)
{
    struct Case {
        const char* file;
        std::function<bool()> load;
    };
    const Case cases[] = {
        {"libxdo.so", [] { return LazyApis::xdo() != nullptr; }},
        {"libatspi.so", [] { return LazyApis::atSpi() != nullptr; }},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(mapped(QString::fromLatin1(c.file))) << c.file << " mapped before first use";
    for (const Case& c : cases) {
        EXPECT_TRUE(c.load()) << c.file << ": the library or one of the functions we call is missing";
        EXPECT_TRUE(mapped(QString::fromLatin1(c.file))) << c.file;
    }
    EXPECT_TRUE(mapped(QStringLiteral("libgobject-2.0.so")));
    // Asking again gives the same table, not a second lookup.
    EXPECT_EQ(LazyApis::xdo(), LazyApis::xdo());
}

TEST(LazyApis, AMissingLibraryOrFunctionIsNullNotACrash)
{
    LazyLibrary missing("mewdrift-no-such-library", 1);
    EXPECT_FALSE(missing.available());
    EXPECT_EQ(missing.resolve<void()>("anything"), nullptr);
    EXPECT_FALSE(missing.errorString().isEmpty());

    LazyLibrary& xdo = LazyApis::xdoLibrary();
    ASSERT_TRUE(xdo.available());
    EXPECT_EQ(xdo.resolve<void()>("xdo_mewdrift_no_such_function"), nullptr);
}

TEST(LazyApis, TheProgramDoesNotLinkThem)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(MEWDRIFT_APP_BINARY)});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString dynamic = QString::fromLatin1(readelf.readAllStandardOutput());
    ASSERT_TRUE(dynamic.contains(QStringLiteral("(NEEDED)"))) << dynamic.toStdString();
    for (const char* lib : {"libpulse", "libQt6Multimedia", "libatspi", "libxdo", "libgobject"})
        EXPECT_FALSE(dynamic.contains(QStringLiteral("[%1").arg(QLatin1String(lib)))) << lib << " is linked";
}
