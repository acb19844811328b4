// Quitting with the cat on a window: the quit-time work runs a nested event
// loop after the platform's screens are gone, and the cat must not live on
// (and fall) meanwhile.
#include "app/AppDelegate.h"
#include "cat/CatController.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeCallSensors.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::waitUntil;

TEST(AppQuit, TheCatStaysOnItsWindowThroughTheQuitTimeWork)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    Defaults::resetShared(home.filePath("defaults.json"));

    auto screens = std::make_unique<FakeScreens>();
    screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
    screens->conversion = ScreenSpace{Rect{0, 0, 1280, 800}};
    auto server = std::make_unique<FakeWindowServer>();
    server->list.currentDesktop = 0;
    WindowDescription d;
    d.id = 77;
    d.pid = 4242;
    d.desktop = 0;
    d.client = Rect{300, 400, 700, 300}; // under the drop point, top at screen y 400
    server->list.windows = {d};
    Platform::setScreens(std::move(screens));
    Platform::setWindowServer(std::move(server));
    Platform::setCallSensors(std::make_unique<FakeCallSensors>());

    {
        AppDelegate delegate;
        CatController& cat = delegate.cat();
        cat.start();
        auto feet = [&] { return cat.window().catFrame().minY(); };
        ASSERT_TRUE(waitUntil([&] { return std::abs(feet() - 400) < 0.5; }, 4000)) << "feet at " << feet();
        const Rect before = cat.window().catFrame();

        // The order at quit: the program's own last work, then the platform
        // goes, while an upload may still hold a nested loop open.
        delegate.applicationWillTerminate();
        Platform::setScreens(nullptr);
        waitUntil([] { return false; }, 800);
        EXPECT_EQ(cat.window().catFrame(), before) << "feet at " << feet();
    }
    Platform::setWindowServer(nullptr);
    Platform::setCallSensors(nullptr);
}

} // namespace
