// What assistive technologies see of the shared controls: the real AT-SPI
// registry of the test session, read from a second thread while this
// process's event loop answers the requests.
#include "config/look/ChoiceBar.h"
#include "config/look/SwitchStyle.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

namespace {

struct Seen {
    std::string role;
    bool checked = false;
    bool selected = false;
};

void collect(AtspiAccessible* node, std::map<std::string, Seen>& out, int depth)
{
    if (depth > 12)
        return;
    gchar* name = atspi_accessible_get_name(node, nullptr);
    gchar* role = atspi_accessible_get_role_name(node, nullptr);
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (name && *name) {
        Seen& s = out[name];
        s.role = role ? role : "";
        s.checked = states && atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        s.selected = states && atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
    }
    g_free(name);
    g_free(role);
    if (states)
        g_object_unref(states);
    const int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
            collect(child, out, depth + 1);
            g_object_unref(child);
        }
    }
}

// The accessible tree of the application called `appName`, empty until it registers.
std::map<std::string, Seen> readTree(const std::string& appName)
{
    std::map<std::string, Seen> seen;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const int apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        gchar* name = atspi_accessible_get_name(app, nullptr);
        if (name && appName == name)
            collect(app, seen, 0);
        g_free(name);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return seen;
}

// Runs `read` on its own thread and keeps this thread's event loop going meanwhile.
std::map<std::string, Seen> readWhileServing(const std::string& appName)
{
    std::atomic<bool> done{false};
    std::map<std::string, Seen> result;
    std::thread reader([&] {
        atspi_init();
        result = readTree(appName);
        done = true;
    });
    testsupport::waitUntil([&] { return done.load(); }, 20000);
    reader.join();
    return result;
}

TEST(LookAtspiTest, SegmentsAndSwitchesReachAssistiveTechnologies)
{
    QWidget window;
    window.setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new ChoiceBar({"Short", "Normal", "Detailed"}, 1, 13, 30);
    layout->addWidget(bar);
    auto* stats = new QCheckBox("Send anonymous paw-print stats");
    stats->setChecked(true);
    auto* hide = new QCheckBox("Hide while screen sharing");
    layout->addWidget(stats);
    layout->addWidget(hide);
    SwitchStyle::apply(&window);
    window.resize(360, 160);
    window.show();

    const std::string appName = QCoreApplication::applicationName().toStdString();
    std::map<std::string, Seen> seen;
    // The bridge registers with the registry shortly after start.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            seen = readWhileServing(appName);
            return seen.count("Detailed") > 0;
        },
        60000))
        << "the application never appeared on the accessibility bus";

    EXPECT_EQ(seen["Normal"].role, "push button");
    EXPECT_TRUE(seen["Normal"].selected);
    EXPECT_FALSE(seen["Short"].selected);
    EXPECT_EQ(seen["Send anonymous paw-print stats"].role, "push button");
    EXPECT_TRUE(seen["Send anonymous paw-print stats"].checked);
    EXPECT_FALSE(seen["Hide while screen sharing"].checked);

    bar->setSelection(2);
    hide->click();
    seen = readWhileServing(appName);
    EXPECT_TRUE(seen["Detailed"].selected);
    EXPECT_FALSE(seen["Normal"].selected);
    EXPECT_TRUE(seen["Hide while screen sharing"].checked);
}

} // namespace
