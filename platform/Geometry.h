#pragma once
// Screen geometry in points. App code works in screen coordinates: origin at the
// bottom-left of the primary screen, y up. Qt and X11 work y-down from the top-left
// of the root window; ScreenSpace is the one place that converts between the two.
#include <algorithm>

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
