#pragma once
// Qt's screens (the work area is the window manager's _NET_WORKAREA), and
// desktop switches seen as changes of _NET_CURRENT_DESKTOP on the root window.
#include "platform/Screens.h"

#include <memory>

class QScreen;
class QSocketNotifier;
class XConnection;

class X11Screens final : public Screens {
    Q_OBJECT
public:
    explicit X11Screens(const char* display = nullptr, QObject* parent = nullptr);
    ~X11Screens() override;

    std::vector<ScreenFrames> screens() const override;
    ScreenSpace space() const override;

    // Whether desktop switches can be noticed (the X connection is up).
    bool watchesDesktops() const;

private:
    void watch(QScreen* screen);
    void readEvents();
    void stopWatching();

    std::unique_ptr<XConnection> x_;
    QSocketNotifier* notifier_ = nullptr;
};
