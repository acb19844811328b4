#pragma once
// An in-memory window server: tests set the list and the idle time.
#include "platform/WindowServer.h"

#include <algorithm>

class FakeWindowServer final : public WindowServer {
public:
    WindowList list;
    double idle = 0;
    int listCalls = 0;
    int describeCalls = 0;

    WindowList windowList() override
    {
        ++listCalls;
        return list;
    }
    std::vector<WindowDescription> describe(const std::vector<std::uint32_t>& ids) override
    {
        ++describeCalls;
        std::vector<WindowDescription> out;
        for (const WindowDescription& d : list.windows) {
            if (std::find(ids.begin(), ids.end(), d.id) != ids.end())
                out.push_back(d);
        }
        return out;
    }
    double idleSeconds() override { return idle; }

    // Following, as a server with events does it: off unless a test turns it on.
    bool follows = false;
    WindowChanges pending;

    bool startFollowing() override { return follows; }
    void takeChanges(WindowChanges& out) override
    {
        out = pending;
        pending.clear();
    }
    // What an event would say: the list changed, or one window moved.
    void listChanged()
    {
        pending.list = true;
        if (onChanges)
            onChanges();
    }
    void moved(std::uint32_t id)
    {
        pending.moved.push_back(id);
        if (onChanges)
            onChanges();
    }
};
