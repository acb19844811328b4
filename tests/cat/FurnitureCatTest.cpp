// The cat controller with the shared furniture on in-memory screens and Qt's
// offscreen windows: the items are boxes of the cat's world, after the other
// windows, and a stowed item's box goes with its window.
#include "cat/CatController.h"
#include "cat/FurnitureManager.h"
#include "cat/FurnitureWindow.h"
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

TEST(FurnitureCat, StandsOnAnItemUntilItIsPutAway)
{
    QTemporaryDir dir;
    Defaults::resetShared(dir.filePath("defaults.json"));
    Defaults& d = Defaults::shared();
    // Only the cushion, right under the cat's drop point (x 640): 600 to 680.
    d.setStringArray("furniturePlaced", {"cushion"});
    d.setStringArray("furnitureSeen", {"cushion", "box", "litter"});
    d.setStringArray("furnitureOrigin.cushion", {"600", "0"});

    auto screens = std::make_unique<FakeScreens>();
    screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
    screens->conversion = ScreenSpace{Rect{0, 0, 1280, 800}};
    auto server = std::make_unique<FakeWindowServer>();
    server->list.currentDesktop = 0;
    Platform::setScreens(std::move(screens));
    Platform::setWindowServer(std::move(server));
    Platform::setCallSensors(std::make_unique<FakeCallSensors>());

    FurnitureManager& furniture = FurnitureManager::shared();
    furniture.refresh();
    FurnitureWindow* cushion = furniture.window("cushion");
    ASSERT_TRUE(cushion);
    const double top = cushion->height(); // its top, in screen coordinates

    auto cat = std::make_unique<CatController>();
    cat->start();
    auto feetAt = [&](double y) { return std::abs(cat->window().catFrame().minY() - y) < 0.5; };
    EXPECT_TRUE(waitUntil([&] { return feetAt(top); }, 4000))
        << "feet at " << cat->window().catFrame().minY() << ", the cushion's top at " << top;

    // Put away from its menu: the box goes, the cat falls to the floor.
    cushion->view()->onStow();
    EXPECT_FALSE(furniture.window("cushion"));
    EXPECT_TRUE(furniture.boxes().empty());
    EXPECT_TRUE(waitUntil([&] { return feetAt(0); }, 4000)) << "feet at " << cat->window().catFrame().minY();

    cat.reset();
    Platform::setScreens(nullptr);
    Platform::setWindowServer(nullptr);
    Platform::setCallSensors(nullptr);
}

} // namespace
