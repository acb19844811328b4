// Registration ids, grabs that fail, and presses reaching their actions.
#include "app/Hotkeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StubGrabber final : HotKeyGrabber {
    std::vector<std::pair<int, Qt::Key>>* grabs;
    Qt::Key taken;
    StubGrabber(std::vector<std::pair<int, Qt::Key>>* g, Qt::Key t) : grabs(g), taken(t) {}
    bool grab(int id, Qt::Key key, Qt::KeyboardModifiers) override
    {
        grabs->emplace_back(id, key);
        return key != taken;
    }
};

TEST(Hotkeys, IdsInOrderFailedGrabsAreSilentAndPressesRunTheirAction)
{
    // One shared instance per process: this suite is its only user.
    Hotkeys& h = Hotkeys::shared();
    std::vector<std::pair<int, Qt::Key>> grabs;
    auto grabber = std::make_unique<StubGrabber>(&grabs, Qt::Key_S);
    StubGrabber* g = grabber.get();
    h.setGrabber(std::move(grabber));
    std::vector<const char*> ran;
    h.registerKey(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, [&] { ran.push_back("call"); });
    h.registerKey(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, [&] { ran.push_back("sleep"); });
    h.registerKey(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, [&] { ran.push_back("again"); });

    EXPECT_EQ(grabs, (std::vector<std::pair<int, Qt::Key>>{{1, Qt::Key_C}, {2, Qt::Key_S}, {3, Qt::Key_C}}));
    EXPECT_EQ(h.refs(), (std::vector<bool>{true, false, true}));
    g->onPressed(2); // a registration whose grab failed still has its action
    g->onPressed(3);
    g->onPressed(0);
    g->onPressed(9);
    EXPECT_EQ(ran, (std::vector<const char*>{"sleep", "again"}));
}

} // namespace
