#pragma once
// Presses anywhere on the desktop through XInput 2's raw button events on the
// root window, on a connection of our own: they reach every client that asks,
// whichever window the press goes to, without grabbing anything.
#include "platform/PressMonitor.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
typedef struct _XDisplay Display;

class X11PressMonitor final : public QObject, public PressMonitor {
public:
    X11PressMonitor();
    ~X11PressMonitor() override;

    void watch(std::function<void()> onPress) override;

private:
    bool open();
    void select(bool on);
    void read();

    Display* display_ = nullptr;
    int opcode_ = 0;
    bool failed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onPress_;
};
