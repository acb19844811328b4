#pragma once
// Accessibility that records what was asked of it.
#include "platform/Accessibility.h"

class FakeAccessibility final : public Accessibility {
public:
    bool trusted = false;
    int prompts = 0;
    int settingsOpened = 0;

    bool isTrusted() override { return trusted; }
    void prompt() override { ++prompts; }
    void openSettings() override { ++settingsOpened; }
};
