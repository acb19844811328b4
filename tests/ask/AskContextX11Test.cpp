// Screen context on a real desktop: another application read through the real
// AT-SPI registry, the window list from the X server.
#include "ask/AskContext.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/x11/AtSpiScreenText.h"
#include "platform/x11/X11Platform.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the helper application whose window and clipboard the tests read. The constructor blocks
// until the helper prints its ready line or 15 seconds pass; on a timeout window stays 0, which is
// why every test asserts on it before using the rectangles.
struct Client {
    QProcess proc;
    unsigned long long window = 0;
    QRect area, secret;

    explicit Client(const QStringList& args = {})
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(testsupport::binaryDir() + "/tests/ask_context_client", args);
        testsupport::waitUntil([&] {
            if (!proc.canReadLine())
                return false;
            const QList<QByteArray> f = proc.readLine().trimmed().split(' ');
            // Ten fields: the word ready, the window id, then x, y, width and height for area and
            // again for secret (1 + 1 + 4 + 4). Any other line is dropped and the wait goes on
            // with the next one.
            if (f.size() != 10 || f[0] != "ready")
                return false;
            window = f[1].toULongLong();
            area = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
            secret = QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt());
            return true;
        }, 15000);
    }
    // One test leaves the client under SIGSTOP, so it is resumed before it is killed. Waiting for
    // the exit keeps the QProcess from being destroyed while its child still runs.
    ~Client()
    {
        ::kill(pid_t(proc.processId()), SIGCONT);
        proc.kill();
        proc.waitForFinished();
    }
};

// With --sync xdotool returns only once the window is active, so a capture that follows doesn't
// race the window manager.
void activate(unsigned long long window)
{
    QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(window)});
}

// A cat frame (screen coordinates) centred on a root rectangle.
Rect catOver(const QRect& root)
{
    // Client rectangles are in root coordinates while the capture takes screen coordinates, so the
    // conversion comes first. Only the centre of the result counts: a centre of (100, 50) gives a
    // frame from (80, 30) to (120, 70).
    const Rect screen = Platform::screens().space().toScreen(Rect {double(root.x()), double(root.y()),
        double(root.width()), double(root.height())});
    return Rect {screen.midX() - 20, screen.midY() - 20, 40, 40};
}

// Searches the clipboard, the window's text and the spot's prompt, skipping parts that were not
// captured. An empty context therefore mentions nothing, so callers must also check that something
// was read.
bool mentions(const AskContext& c, const QString& s)
{
    return (c.clipboard && c.clipboard->contains(s)) || (c.window && c.window->text().contains(s))
        || (c.spot && c.spot->prompt().contains(s));
}

} // namespace

class AskContextX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Points the shared defaults at the temporary directory before the platform is installed.
        Defaults::resetShared(home.filePath("defaults.json"));
        installX11Platform();
        // A user who asks about the screen has granted accessibility.
        Platform::accessibility().prompt();
    }
    static inline QTemporaryDir home;
    AskContext capture(const std::optional<Rect>& cat)
    {
        return AskContext::capture(Platform::screenText(), cat, 4000, true, std::nullopt);
    }
};

TEST_F(AskContextX11, ReadsTheFrontWindowAndTheTextUnderTheCat)
{
    Client client;
    ASSERT_NE(client.window, 0u) << "the test client did not start";
    activate(client.window);

    // Our own panel takes the focus; the front window stays the client.
    QWidget panel;
    panel.setWindowTitle("panel");
    panel.setGeometry(800, 500, 200, 100);
    panel.show();
    testsupport::waitUntil([&] { return panel.isVisible(); }, 3000);
    Platform::screenText().setAskPanelWindow(std::uint32_t(panel.winId()));
    // The condition never holds, so this is a plain 300 ms pause.
    testsupport::waitUntil([] { return false; }, 300);
    // From here the panel is the active window, yet the capture must still describe the client,
    // because the panel's id was registered above.
    activate(panel.winId());

    QElapsedTimer t;
    t.start();
    AskContext c = capture(catOver(client.area));
    const qint64 ms = t.elapsed();
    auto* source = dynamic_cast<AtSpiScreenText*>(&Platform::screenText());
    ASSERT_TRUE(c.window) << "no front window";
    EXPECT_EQ(c.window->app, "ContextClient");
    EXPECT_EQ(c.window->title, "Notes about cats");
    EXPECT_EQ(c.window->selected, "select me");
    ASSERT_TRUE(c.spot) << "no text under the cat";
    EXPECT_TRUE(c.spot->text.contains("chase shadows")) << qPrintable(c.spot->text);
    std::printf("capture: %lld ms, %d accessibility calls\n", static_cast<long long>(ms),
        source ? source->callsInLastCapture() : -1);

    // The clipboard another application owns.
    EXPECT_EQ(AskContext::readClipboard(Platform::screenText(), 4000), "copied from the client");
    // Only as much is fetched as may go out (the capture then cuts characters).
    EXPECT_EQ(AskContext::readClipboard(Platform::screenText(), 2), "copied from ");

    // Another window of ours in front (the cat house): no front window.
    Platform::screenText().setAskPanelWindow(0);
    // The panel is still active, but with the id cleared it counts as an ordinary window of this
    // process, and the client behind it must not be reported instead.
    EXPECT_FALSE(capture(std::nullopt).window);
}

TEST_F(AskContextX11, PasswordsShowUpNowhere)
{
    Client client({"secret"});
    ASSERT_NE(client.window, 0u);
    activate(client.window);
    testsupport::waitUntil([] { return false; }, 300);
    // The cat sits right on the password field, so both ways to its text are tried: the window's
    // selection and the spot under the cat.
    const AskContext c = capture(catOver(client.secret));
    ASSERT_TRUE(c.window);
    EXPECT_FALSE(c.window->selected) << "the password field's selection was read";
    EXPECT_FALSE(mentions(c, "hunter2")) << qPrintable(c.spot ? c.spot->text : QString());
}

TEST_F(AskContextX11, AStoppedApplicationCannotHoldTheCaptureUp)
{
    Client client;
    ASSERT_NE(client.window, 0u);
    // Activation and the pause have to come before SIGSTOP, since a stopped client can't respond
    // to being focused.
    activate(client.window);
    testsupport::waitUntil([] { return false; }, 300);
    ::kill(pid_t(client.proc.processId()), SIGSTOP);
    QElapsedTimer t;
    t.start();
    const AskContext c = capture(catOver(client.area));
    const qint64 ms = t.elapsed();
    // Restarted so that the clipboard read is timed apart from the capture.
    t.restart();
    EXPECT_FALSE(AskContext::readClipboard(Platform::screenText(), 4000)) << "a stopped owner answered";
    const qint64 clipMs = t.elapsed();
    EXPECT_LT(clipMs, 1500);
    std::printf("capture with a stopped client: %lld ms; clipboard read with a stopped owner: %lld ms\n",
        static_cast<long long>(ms), static_cast<long long>(clipMs));
    // The budget is 500 ms; allow for the X round trips around it on a busy machine.
    EXPECT_LT(ms, 2000);
    // The text under the cat can come only from the client itself, which can't answer while
    // stopped.
    EXPECT_FALSE(c.spot);
}
