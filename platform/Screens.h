#pragma once
// The screens, in screen coordinates, and notices of their changes and of
// desktop (workspace) switches.
#include "platform/Geometry.h"

#include <QObject>
#include <vector>

struct ScreenFrames {
    Rect frame;         // the whole screen
    Rect visibleFrame;  // without panels and docks (the work area)
    friend bool operator==(const ScreenFrames&, const ScreenFrames&) = default;
};

class Screens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The primary screen first; empty when there is none.
    virtual std::vector<ScreenFrames> screens() const = 0;
    // The conversion between root and screen coordinates for these screens.
    virtual ScreenSpace space() const = 0;

signals:
    void screensChanged();
    void desktopChanged();
};
