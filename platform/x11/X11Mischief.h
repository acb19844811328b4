#pragma once
// Mischief on X11: the active window from the window manager, pushes as
// _NET_MOVERESIZE_WINDOW checked against the frame's real place, the focused
// object's role through AT-SPI, held keys and grabs from the server, typing
// through libxdo's XTest (which maps a spare key for characters the layout lacks).
#include "platform/MischiefPort.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class XConnection;
typedef struct xdo xdo_t;
typedef struct _AtspiAccessible AtspiAccessible;
namespace LazyApis {
struct AtSpi;
}

class X11Mischief final : public MischiefPort {
public:
    X11Mischief();
    ~X11Mischief() override;

    std::optional<ActiveWindow> activeWindow() override;
    bool pushWindow(std::uint32_t id, double dx) override;
    std::optional<QString> focusedRole(std::uint32_t window) override;
    bool inputHeld() override;
    bool keyboardGrabbed() override;
    bool typeCharacter(const QString& character) override;

private:
    struct Push {
        std::uint32_t id = 0;
        std::uint32_t frame = 0;
        double x = 0, y = 0;     // where the pushes so far should have put it (points)
        int seenX = 0;           // the frame's x as last read (pixels)
        int unmoved = 0;         // pushes in a row the frame did not follow
    };
    std::uint32_t frameOf(std::uint32_t client);
    std::optional<Rect> pixelFrame(std::uint32_t frame);
    std::int32_t pidOf(std::uint32_t window);
    void dropFocused();
    xdo_t* xdoHandle(); // libxdo on first use; nullptr when missing
    void joinAtSpi();

    std::unique_ptr<XConnection> x_;
    std::uint32_t atoms_[8] = {};
    xdo_t* xdo_ = nullptr;
    Push push_;
    AtspiAccessible* focused_ = nullptr; // the focused object found last, re-checked before use
    std::int32_t focusedPid_ = 0;
    const LazyApis::AtSpi* at_ = nullptr; // AT-SPI, joined once trusted
    bool xdoAsked_ = false;
    QElapsedTimer clock_;
    QObject context_;
};
