// The desktop's reduce-motion setting, read from GSettings through the
// gsettings tool, against a private keyfile settings store.
#include "platform/ReduceMotion.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::waitUntil;

class ReduceMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }

    static void setAnimations(bool on)
    {
        QProcess p;
        p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                              QStringLiteral("enable-animations"),
                                              on ? QStringLiteral("true") : QStringLiteral("false")});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Waits for a refresh to land on the expected answer.
    static bool reads(bool reduce)
    {
        ReduceMotion& m = ReduceMotion::shared();
        m.refresh();
        return waitUntil([&] { return !m.refreshing() && m.on() == reduce; }, 10000);
    }

    QTemporaryDir home;
};

TEST_F(ReduceMotionTest, FollowsTheDesktopsAnimationSwitch)
{
    setAnimations(false);
    EXPECT_TRUE(reads(true));
    setAnimations(true);
    EXPECT_TRUE(reads(false));
}

TEST_F(ReduceMotionTest, WithoutTheSettingMotionIsNotReduced)
{
    setAnimations(false);
    ASSERT_TRUE(reads(true));
    // A desktop without the schema: the setting does not exist there.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", home.path().toUtf8());
    EXPECT_TRUE(reads(false));
    qputenv("XDG_DATA_DIRS", dataDirs);
}

} // namespace
