#pragma once
// The desktop's accessibility switch, which reading other programs' text needs.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Whether this user let the program read and act on other programs: they
    // granted it through prompt() and the desktop's assistive technologies are
    // still enabled. The one answer that reading or typing into other programs
    // goes by.
    virtual bool isTrusted() = 0;
    // The user grants it: records the grant and asks the desktop to enable
    // assistive technologies. Called only on the user's own request.
    virtual void prompt() = 0;
    // Opens the desktop's accessibility settings, where there are any.
    virtual void openSettings() = 0;
};
