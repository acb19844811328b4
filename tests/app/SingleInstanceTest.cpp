// One instance per session: the second hands its link over and steps aside.
#include "app/SingleInstance.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test gets its own runtime directory, so the fixed name test.socket cannot meet a running
// copy or another test.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The XDG base directory specification wants this directory open to its owner alone.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, FirstListensPrivatelyLaterOnesForwardTheirLink)
{
    SingleInstance first("test.socket");
    QStringList got;
    // Set before claim, so a handler is in place by the time the socket listens.
    first.onMessage = [&](const QString& m) { got << m; };
    ASSERT_EQ(first.claim(QString()), SingleInstance::Role::First);
    EXPECT_EQ(first.path(), dir.filePath("test.socket"));
    // Group and others may neither read nor write the socket; their execute bits are not looked
    // at.
    EXPECT_EQ(QFileInfo(first.path()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                                       QFile::WriteOther),
              QFileDevice::Permissions());

    SingleInstance second("test.socket");
    EXPECT_EQ(second.claim("mewdrift://invite?code=MWDR-ABCD-EFGH"), SingleInstance::Role::Forwarded);
    SingleInstance third("test.socket");
    // Claiming without a link is still a message: it arrives as the empty second entry below.
    EXPECT_EQ(third.claim(QString()), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(testsupport::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, QStringList({"mewdrift://invite?code=MWDR-ABCD-EFGH", ""}));
}

TEST_F(SingleInstanceTest, AStaleSocketFileIsTakenOver)
{
    {
        SingleInstance gone("test.socket");
        ASSERT_EQ(gone.claim(QString()), SingleInstance::Role::First);
    }
    // A crash leaves the file behind; a plain file stands in for it.
    QFile stale(dir.filePath("test.socket"));
    // Whether or not the destructor removed the socket, a file that nobody listens on is now in
    // the way.
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance next("test.socket");
    EXPECT_EQ(next.claim(QString()), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, OverlongOrSlowMessagesAreDropped)
{
    SingleInstance first("test.socket");
    QStringList got;
    first.onMessage = [&](const QString& m) { got << m; };
    ASSERT_EQ(first.claim(QString()), SingleInstance::Role::First);

    QLocalSocket big;
    big.connectToServer(first.path());
    ASSERT_TRUE(big.waitForConnected(1000));
    // The size is 100 bytes over the limit, and the server hanging up is the sign that it gave up
    // on the message.
    big.write(QByteArray(SingleInstance::maxMessage + 100, 'x'));
    big.flush();
    ASSERT_TRUE(testsupport::waitUntil([&] { return big.state() == QLocalSocket::UnconnectedState; }));

    QLocalSocket slow; // says half a link, then nothing
    slow.connectToServer(first.path());
    ASSERT_TRUE(slow.waitForConnected(1000));
    slow.write("mewdrift://op");
    slow.flush();
    // The client never closes, so the disconnect has to come from the server's side within five
    // seconds.
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow.state() == QLocalSocket::UnconnectedState; }, 5000));

    SingleInstance later("test.socket");
    EXPECT_EQ(later.claim("mewdrift://open"), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !got.isEmpty(); }));
    // The exact list shows that neither earlier text was passed on, not even in part, and that the
    // listener still serves after both.
    EXPECT_EQ(got, QStringList{"mewdrift://open"});
}

} // namespace
