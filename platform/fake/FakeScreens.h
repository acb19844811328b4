#pragma once
// In-memory screens: tests set them and emit the change signals themselves.
#include "platform/Screens.h"

class FakeScreens final : public Screens {
    Q_OBJECT
public:
    std::vector<ScreenFrames> list;
    ScreenSpace conversion;

    std::vector<ScreenFrames> screens() const override { return list; }
    ScreenSpace space() const override { return conversion; }
};
