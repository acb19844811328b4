/*
 * Checks what BundleInfo reads from the generated Info.json and from a path without a file, and
 * the order in which Resources lists its shared folders.
 */
#include "platform/BundleInfo.h"
#include "platform/Resources.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(BundleInfo, ReadsTheGeneratedInfoFile)
{
    const BundleInfo info = BundleInfo::load(testsupport::binaryDir() + "/share/mewdrift/Info.json");
    EXPECT_EQ(info.applicationId, "app.mewdrift");
    EXPECT_FALSE(info.version.isEmpty());
    EXPECT_EQ(info.urlScheme, "mewdrift");
    EXPECT_TRUE(info.ingestUrl.isEmpty()); // no deployment: no upload
    EXPECT_TRUE(info.siteBase.startsWith("https://")) << info.siteBase.toStdString();
    EXPECT_TRUE(info.siteBase.endsWith("/")) << info.siteBase.toStdString();
    // The test executables live in the build tree, so the shared instance finds the same file.
    EXPECT_EQ(BundleInfo::shared().version, info.version);
}

TEST(BundleInfo, MissingFileReadsAsEmpty)
{
    const BundleInfo info = BundleInfo::load("/nonexistent/Info.json");
    EXPECT_TRUE(info.applicationId.isEmpty());
    EXPECT_TRUE(info.version.isEmpty());
}

// Order matters, since the installed copy has to win over the source tree. cleanPath() folds the
// "..", so a program in /b/tests gives /b/share/mewdrift/shared. The size is asserted first
// because both entries are then indexed.
TEST(Resources, InstalledCopyComesBeforeTheSourceTree)
{
    const QStringList dirs = Resources::sharedDirs();
    ASSERT_EQ(dirs.size(), 2);
    EXPECT_EQ(dirs[0], QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/mewdrift/shared"));
    EXPECT_EQ(dirs[1], testsupport::sourceDir() + "/shared");
}

} // namespace
