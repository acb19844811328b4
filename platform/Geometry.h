#pragma once
// Screen geometry in points. App code works in screen coordinates: origin at the
// bottom-left of the primary screen, y up. Qt and X11 work y-down from the top-left
// of the root window; ScreenSpace is the one place that converts between the two.
#include <algorithm>
#include <array>
#include <cmath>

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Half-open on the far edges, like the desktop's own hit tests.
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool intersects(const Rect& o) const
    {
        return !isEmpty() && !o.isEmpty() && x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    Rect intersected(const Rect& o) const
    {
        if (!intersects(o))
            return {};
        const double l = std::max(x, o.x), b = std::max(y, o.y);
        return {l, b, std::min(maxX(), o.maxX()) - l, std::min(maxY(), o.maxY()) - b};
    }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Conversion between root coordinates (y down, origin top-left of the virtual
// desktop) and screen coordinates (y up, origin bottom-left of the primary screen).
struct ScreenSpace {
    // The primary screen's rectangle in root coordinates.
    Rect primaryRoot;

    Point toScreen(Point root) const { return {root.x - primaryRoot.x, primaryRoot.maxY() - root.y}; }
    Point toRoot(Point screen) const { return {screen.x + primaryRoot.x, primaryRoot.maxY() - screen.y}; }
    Rect toScreen(const Rect& root) const
    {
        return {root.x - primaryRoot.x, primaryRoot.maxY() - root.maxY(), root.width, root.height};
    }
    Rect toRoot(const Rect& screen) const
    {
        return {screen.x + primaryRoot.x, primaryRoot.maxY() - screen.maxY(), screen.width, screen.height};
    }

    // The conversion for the running desktop (Qt's primary screen).
    static ScreenSpace current();
};

// Qt's root coordinates are device-independent pixels; the X server counts
// device pixels. Each screen has its own scale factor, and Qt keeps a screen's
// top-left corner the same in both, scaling from there. Every geometry we hand
// to the X server ourselves goes through toNative, the way Qt converts its own.
struct PixelSpace {
    struct Screen {
        Rect logical; // in Qt's root coordinates
        double factor = 1;
    };
    std::array<Screen, 8> screens{}; // the first is the fallback for places on none
    int count = 0;

    // A root rectangle in X pixels, placed by the screen that holds its top-left.
    Rect toNative(const Rect& logical) const
    {
        const Screen s = screenAt({logical.x, logical.y}, false);
        const double ox = s.logical.x, oy = s.logical.y;
        return {(logical.x - ox) * s.factor + ox, (logical.y - oy) * s.factor + oy, logical.width * s.factor,
                logical.height * s.factor};
    }
    Rect fromNative(const Rect& native) const
    {
        const Screen s = screenAt({native.x, native.y}, true);
        const double ox = s.logical.x, oy = s.logical.y;
        return {(native.x - ox) / s.factor + ox, (native.y - oy) / s.factor + oy, native.width / s.factor,
                native.height / s.factor};
    }

    // How many X pixels make a point at a place given in X pixels: the factor
    // of the screen that holds it (the fallback's on none).
    double factorAt(Point native) const { return screenAt(native, true).factor; }
    // One factor everywhere, measured from the root's origin.
    static PixelSpace uniform(double factor)
    {
        PixelSpace out;
        out.screens[0] = {Rect{}, factor > 0 ? factor : 1};
        out.count = 1;
        return out;
    }

    // The running desktop's screens (Qt's), without allocating.
    static PixelSpace current();

private:
    Screen screenAt(Point p, bool native) const
    {
        for (int i = 0; i < count; ++i) {
            const Screen& s = screens[size_t(i)];
            const double f = native ? s.factor : 1;
            if (Rect{s.logical.x, s.logical.y, s.logical.width * f, s.logical.height * f}.contains(p))
                return s;
        }
        return count > 0 ? screens[0] : Screen{};
    }
};
