// The installed program's Ask panel on a real X server under openbox, driven as
// a user would: double-click the cat, type, press Return, read the answer from
// the cat's bubble through the accessibility bus, press Escape. The relay is
// the loopback one of tests/servers, named in the installed copy of ask.json.
#include "ask/AskSettings.h"
#include "ask/AskSettingsSection.h"
#include "ask/TalkBar.h"
#include "ask/TalkRules.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Platform.h"
#include <QVBoxLayout>
#include "platform/Defaults.h"
#include "platform/fake/FakeSecretStore.h"
#include "tests/ask/RelayServer.h"
#include "tests/support/DesktopFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using testsupport::binaryDir;
using testsupport::sourceDir;
using testsupport::waitUntil;

using namespace desktop;

// One accessible object with a name, found anywhere in the desktop's tree.
struct Found {
    bool ok = false;
    int x = 0, y = 0, width = 0, height = 0;
};

Found findIn(AtspiAccessible* node, const std::string& name, int depth)
{
    if (depth > 14)
        return {};
    Found f;
    gchar* n = atspi_accessible_get_name(node, nullptr);
    if (n && name == n) {
        f.ok = true;
        if (AtspiComponent* c = atspi_accessible_get_component_iface(node)) {
            if (AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                f = {true, r->x, r->y, r->width, r->height};
                g_free(r);
            }
            g_object_unref(c);
        }
    }
    g_free(n);
    if (f.ok)
        return f;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count && !f.ok; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            f = findIn(child, name, depth + 1);
            g_object_unref(child);
        }
    }
    return f;
}

// Looks for `name` in the program's tree on a thread of its own, so this
// process's own windows keep answering meanwhile.
Found findAccessible(const QString& name)
{
    std::atomic<bool> done{false};
    Found result;
    const std::string wanted = name.toStdString();
    std::thread reader([&] {
        atspi_init();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        const int apps = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < apps && !result.ok; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            gchar* n = atspi_accessible_get_name(app, nullptr);
            if (n && std::string(n) == "Mewdrift")
                result = findIn(app, wanted, 0);
            g_free(n);
            g_object_unref(app);
        }
        g_object_unref(desktop);
        done = true;
    });
    waitUntil([&] { return done.load(); }, 20000);
    reader.join();
    return result;
}

} // namespace

class AskPanelDesktop : public DesktopTest {
protected:
    static inline RelayServer* relay = nullptr;

    static void SetUpTestSuite()
    {
        relay = new RelayServer;
        ASSERT_GT(relay->port(), 0);
        DesktopTest::SetUpTestSuite();
        if (HasFatalFailure())
            return;
        // The installed copy asks the loopback relay.
        QFile f(prefix->path() + "/share/mewdrift/shared/ask.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject ask = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonObject hosted = ask["hosted"].toObject();
        hosted["endpoint"] = relay->endpoint();
        ask["hosted"] = hosted;
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(ask).toJson());
        f.close();
    }
    static void TearDownTestSuite()
    {
        DesktopTest::TearDownTestSuite();
        delete relay;
        relay = nullptr;
    }

    void TearDown() override
    {
        if (HasFailure())
            shot("ask-failed");
        stop();
        if (HasFailure() && !output.isEmpty())
            std::cerr << "program output:\n" << output.toStdString() << std::endl;
    }

    void start(const QString& language)
    {
        QTemporaryDir* h = homes.emplace_back(std::make_unique<QTemporaryDir>()).get();
        ASSERT_TRUE(writeDefaults(h->path(), {{"language", typed("string", language)}, {"onboardingDone", typed("bool", true)}}));
        QProcessEnvironment e = homeEnv(h->path());
        e.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_TRUE(launch(program, bin(), e));
        lang = language;
    }
    void stop()
    {
        stopProgram(program.get(), 5000);
        if (program)
            output += QString::fromUtf8(program->readAll());
        program.reset();
    }

    std::optional<Win> panelWindow() const
    {
        return find([](const Win& w) { return !w.overrideRedirect && w.width == TalkBar::kWidth + 2 * TalkBar::kOuter; });
    }
    // Double-clicks the cat (again, should it have walked away from the
    // pointer); the time from the double-click that opened it until the panel
    // holds the keyboard.
    std::optional<Win> openPanel(qint64* ms = nullptr)
    {
        std::optional<Win> panel;
        for (int attempt = 0; attempt < 8 && !panel; ++attempt) {
            const auto cat = waitFor([&] { return catWindow(); }, 15000);
            if (!cat)
                return std::nullopt;
            QElapsedTimer t;
            t.start();
            // The window lets clicks through off the cat's pixels: a cat lying
            // asleep is low in its window, so every other try aims lower.
            const int y = cat->y + (attempt % 2 ? cat->height * 3 / 4 : cat->height / 2);
            xdotool({"mousemove", QString::number(cat->x + cat->width / 2), QString::number(y),
                     "click", "--repeat", "2", "--delay", "40", "1"});
            waitUntil([&] { return (panel = panelWindow()) && activeWindow() == panel->id; }, 3000);
            if (ms)
                *ms = t.elapsed();
            if (!panel || activeWindow() != panel->id) {
                std::cerr << "attempt " << attempt << ": panel " << (panel ? panel->id.toStdString() : "none")
                          << ", active " << activeWindow().toStdString() << std::endl;
                if (panel) // open without the keyboard: close it again for the next try
                    xdotool({"key", "Escape"});
                panel.reset();
            }
        }
        return panel;
    }

    bool showsText(const QString& text, int timeoutMs = 10000)
    {
        return waitUntil([&] { return findAccessible(text).ok; }, timeoutMs);
    }

    void typeAndSend(const QString& text)
    {
        xdotool({"type", "--delay", "15", text});
        xdotool({"key", "Return"});
    }

    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    QString output;
    QString lang;
};

TEST_F(AskPanelDesktop, AskTypedQuestionsLikeAUser)
{
    ASSERT_TRUE(setAccessibilityBus(false));
    // The window the user was in before asking.
    QLineEdit before;
    before.setWindowTitle("before");
    before.resize(300, 40);
    before.move(40, 40);
    before.show();
    const QString beforeId = QString::number(before.winId());
    start("en");
    ASSERT_TRUE(waitFor([&] { return catWindow(); }, 15000));
    xdotool({"windowactivate", "--sync", beforeId});
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == beforeId; })) << "could not focus the window before";

    qint64 openMs = 0;
    const auto panel = openPanel(&openMs);
    ASSERT_TRUE(panel) << "the panel did not take the keyboard";
    std::cout << "double-click to a focused panel: " << openMs << " ms" << std::endl;

    // Where the placement rule puts it, read from outside.
    const auto cat = catWindow();
    ASSERT_TRUE(cat);
    const Rect rootArea = [] {
        const QStringList v = run("xprop", {"-root", "_NET_WORKAREA"}).out.section('=', 1).split(',');
        return v.size() >= 4 ? Rect{v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()}
                             : Rect{0, 0, 1280, 800};
    }();
    const ScreenSpace space{{0, 0, 1280, 800}};
    // Read while the cat stands still (it may still be landing).
    std::optional<Win> settled, catNow;
    for (int i = 0; i < 30; ++i) {
        pause(200);
        const auto c1 = catWindow();
        settled = panelWindow();
        catNow = catWindow();
        if (c1 && catNow && c1->x == catNow->x && c1->y == catNow->y)
            break;
    }
    ASSERT_TRUE(settled && catNow);
    const Point origin = TalkRules::panelOrigin(space.toScreen(Rect{double(catNow->x), double(catNow->y),
                                                                    double(catNow->width), double(catNow->height)}),
                                                {double(settled->width), double(settled->height)},
                                                {{{0, 0, 1280, 800}, space.toScreen(rootArea)}});
    const Rect want = space.toRoot(Rect{origin.x, origin.y, double(settled->width), double(settled->height)});
    EXPECT_NEAR(settled->x, want.x, 1);
    EXPECT_NEAR(settled->y, want.y, 1);

    // The panel's place in the window manager's lists.
    const QString states = run("xprop", {"-id", settled->id, "_NET_WM_STATE", "_NET_WM_DESKTOP"}).out;
    EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.toStdString();
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.toStdString();
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER")) << states.toStdString();
    EXPECT_TRUE(states.contains("4294967295")) << states.toStdString();
    shot("ask-en-rest");

    // A question typed and sent with Return.
    const QString answer = "Purr! Hello, human.";
    ASSERT_TRUE(relay->answer(200, QJsonObject{{"text", answer}, {"used", 1}, {"limit", 3}}));
    relay->forget();
    QElapsedTimer sent;
    typeAndSend("hello cat");
    sent.start();
    ASSERT_TRUE(showsText(answer)) << "the answer never reached the bubble";
    std::cout << "Return to the answer in the bubble (read over the accessibility bus): " << sent.elapsed() << " ms"
              << std::endl;
    ASSERT_EQ(relay->requests("POST").size(), 1);
    EXPECT_EQ(relay->requests("POST").front()["body"].toObject()["question"].toString(), "hello cat");
    EXPECT_TRUE(showsText("2 free questions left today"));
    shot("ask-en-answer-typed");

    // Escape closes it; the window before has the keyboard again.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitUntil([&] { return !panelWindow(); })) << "Escape did not close the panel";
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == beforeId; })) << "the focus did not go back";

    // The day's free questions used up: the limit line and its settings button.
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(relay->answer(429, QJsonObject{{"error", "limit"}}));
    typeAndSend("one more");
    EXPECT_TRUE(showsText(L10n::text("ask.err.limit", Lang::en).value_or("?")));
    EXPECT_TRUE(showsText("Open settings"));
    shot("ask-en-failure");
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !panelWindow(); }));

    // A question about the screen with accessibility off is held back ...
    relay->forget();
    ASSERT_TRUE(openPanel());
    typeAndSend("what is this");
    EXPECT_TRUE(showsText("Ask without the screen"));
    EXPECT_TRUE(relay->requests("POST").isEmpty());
    shot("ask-en-held");
    // ... and sent without the screen on request.
    ASSERT_TRUE(relay->answer(200, QJsonObject{{"text", "I can't see it, nya."}}));
    const Found anyway = findAccessible("Ask without the screen");
    ASSERT_TRUE(anyway.ok && anyway.width > 0);
    xdotool({"mousemove", QString::number(anyway.x + anyway.width / 2), QString::number(anyway.y + anyway.height / 2),
             "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return relay->requests("POST").size() == 1; }));
    const QJsonObject body = relay->requests("POST").front()["body"].toObject();
    EXPECT_EQ(body["question"].toString(), "what is this");
    EXPECT_EQ(body["context"].toString(), TalkRules::kNoScreenInfo);
    EXPECT_TRUE(showsText("I can't see it, nya."));
}

// Pictures of the bar in each language, for a person to look at.
TEST_F(AskPanelDesktop, PicturesInEachLanguage)
{
    for (const char* language : {"ko", "en", "ja"}) {
        start(language);
        const auto panel = openPanel();
        ASSERT_TRUE(panel) << language;
        pause(300);
        shot(QString("ask-%1-bar").arg(language));
        ASSERT_TRUE(panelWindow());
        // The quick menu: its toggle is the first button of the top row.
        auto toggle = [&] {
            const auto p = panelWindow();
            if (p)
                xdotool({"mousemove", QString::number(p->x + 32), QString::number(p->y + 32), "click", "1"});
        };
        toggle();
        pause(500);
        shot(QString("ask-%1-quick").arg(language));
        toggle();
        pause(300);
        ASSERT_TRUE(relay->answer(200, QJsonObject{{"text", "Nya! The sky is blue because light scatters."}, {"used", 2}, {"limit", 3}}));
        typeAndSend("why is the sky blue");
        pause(1500);
        shot(QString("ask-%1-answer").arg(language));
        // The cat's bubble beside the panel, never over it.
        {
            const auto p = panelWindow();
            ASSERT_TRUE(p) << language;
            const auto b = find([](const Win& w) { return w.overrideRedirect && w.width >= 150; });
            ASSERT_TRUE(b) << language << ": no bubble";
            EXPECT_FALSE(QRect(b->x, b->y, b->width, b->height).intersects(QRect(p->x, p->y, p->width, p->height)))
                << language << ": the bubble covers the panel";
        }
        ASSERT_TRUE(relay->answer(429, QJsonObject{{"error", "limit"}}));
        typeAndSend("and again");
        pause(2500);
        shot(QString("ask-%1-failure").arg(language));
        stop();
    }
    // The settings section on its own, as the settings tab shows it.
    QTemporaryDir d;
    Defaults::resetShared(d.filePath("defaults.json"));
    Platform::setSecretStore(std::make_unique<FakeSecretStore>());
    for (const char* language : {"ko", "en", "ja"}) {
        Defaults::shared().setString("language", language);
        Defaults settingsStore(d.filePath(QString("ask-%1.json").arg(language)));
        AskSettings settings(settingsStore);
        settings.setProvider(QString::fromStdString(SharedConfig::ask().providers.at(1).id));
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette p = page.palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(1.0f, 0.97f, 0.92f));
        page.setPalette(p);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 16);
        auto* section = new AskSettingsSection(&page, &settings);
        layout->addWidget(section);
        layout->addStretch(1);
        page.resize(440, 460);
        page.show();
        pause(200);
        section->form().status = L10n::t("ask.settings.saved");
        emit section->form().changed();
        pause(200);
        page.grab().save(shotDir() + QString("/ask-%1-settings.png").arg(language));
    }
    Platform::setSecretStore(nullptr);
}
