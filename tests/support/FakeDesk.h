#pragma once
// The in-memory desktop most cat tests stand on.
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"

#include <memory>

namespace fakedesk {

// One 1280x800 screen with a 24-point panel at the top, in the X server's
// coordinates.
inline std::unique_ptr<FakeScreens> screen()
{
    auto screens = std::make_unique<FakeScreens>();
    screens->list = {{Rect{0, 0, 1280, 800}, Rect{0, 0, 1280, 776}}};
    screens->conversion = ScreenSpace{Rect{0, 0, 1280, 800}};
    return screens;
}

// A window list on the first desktop; `follows`: it tells of changes, as the X
// server's does, rather than being asked every frame.
inline std::unique_ptr<FakeWindowServer> windowServer(bool follows)
{
    auto server = std::make_unique<FakeWindowServer>();
    server->list.currentDesktop = 0;
    server->follows = follows;
    return server;
}

} // namespace fakedesk
