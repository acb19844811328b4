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
};
