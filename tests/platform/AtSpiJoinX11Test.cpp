// When the program joins the accessibility bus: not at start-up while nobody
// trusts it (libatspi stays unloaded), and as soon as the user grants trust,
// early enough that the first capture sees another application whole.
#include "ask/AskContext.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/AtSpiScreenText.h"
#include "platform/x11/X11Mischief.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::waitUntil;

// The kernel lists each mapped library of this process here, so the path appears once libatspi is
// loaded. A file that cannot be opened reads as not mapped.
bool atspiMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libatspi.so");
}

// Switches the desktop-wide accessibility status. Set expects its value as a D-Bus variant, hence
// the extra wrapping. The call blocks for up to 3 seconds, so the switch has been answered before
// the test goes on.
void setAccessibilityBus(bool on)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(on));
    ASSERT_EQ(QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
}

} // namespace

// The bus status is switched off before the accessibility object exists, so an earlier setting
// cannot be what makes it join.
TEST(AtSpiJoin, NotBeforeTrustThenInTimeForTheFirstCapture)
{
    QTemporaryDir dir;
    Defaults::resetShared(dir.filePath(QStringLiteral("defaults.json")));
    setAccessibilityBus(false);
    Platform::setAccessibility(std::make_unique<AtSpiAccessibility>());
    AtSpiScreenText text;
    X11Mischief mischief;

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(testsupport::binaryDir() + "/tests/ask_context_client");
    unsigned long long window = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (!client.canReadLine())
            return false;
        const QList<QByteArray> f = client.readLine().trimmed().split(' ');
        // Only a line of ten fields starting with "ready" counts, and its second field is the
        // window's id. Anything else gives 0 and the wait goes on.
        window = f.size() == 10 && f[0] == "ready" ? f[1].toULongLong() : 0;
        return window != 0;
    }, 15000));
    QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window)});
    // A condition that never holds turns this into a plain pause of 500 ms, time in which a join
    // that comes too early would show.
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(atspiMapped()) << "joined without trust";

    // The user grants trust; a moment later they ask about what they selected.
    Platform::accessibility().prompt();
    ASSERT_TRUE(waitUntil([] { return atspiMapped(); }, 3000)) << "not joined once trusted";
    waitUntil([] { return false; }, 200);
    // The capture reads from the active window, which is why the client was activated before.
    const AskContext c = AskContext::capture(text, std::nullopt, 4000, true, std::nullopt);
    ASSERT_TRUE(c.window);
    EXPECT_EQ(c.window->app, "ContextClient");
    EXPECT_EQ(c.window->selected, "select me");

    client.kill();
    client.waitForFinished();
    setAccessibilityBus(false);
    Platform::setAccessibility(nullptr);
}
