// What assistive technologies see of the shared controls: the real AT-SPI
// registry of the test session, read from a second thread while this
// process's event loop answers the requests.
#include "config/look/ChoiceBar.h"
#include "config/look/SwitchStyle.h"

#include "tests/support/AtspiTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using atspitree::Seen;

// The application's tree, read while this thread serves the registry.
std::map<std::string, Seen> readWhileServing(const std::string& appName)
{
    return atspitree::read(appName, 12, 20000, true);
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
