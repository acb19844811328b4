#pragma once
// The desktop's accessibility switch, which reading other programs' text needs.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether assistive technologies are enabled for the session.
    virtual bool isTrusted() = 0;
    // Asks the desktop to enable them (the user asked for it).
    virtual void prompt() = 0;
    // Opens the desktop's accessibility settings, where there are any.
    virtual void openSettings() = 0;
};
