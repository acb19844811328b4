/*
 * Computes window positions, window membership, column counts and wardrobe decisions from the
 * arguments alone, keeping no state between calls. The cell functions and the choose functions
 * apply the same wear rules: coatCell and skinCell say what to show, chooseCoat and chooseSkin
 * what a click leads to, so a change to one pair needs the matching change in the other.
 * Confirmation and parent lookup come in as callbacks.
 */
#include "house/HouseRules.h"

#include <algorithm>

namespace HouseRules {

namespace {
constexpr double kMargin = 8;

// With a visible range of 0 to 400 and a 440 wide window, the left limit gives 8 and the right
// limit then gives -48.
double clampX(double x, double w, const Rect& vis)
{
    if (x <= vis.minX() + kMargin)
        x = vis.minX() + kMargin;
    // The right limit comes last: on a screen narrower than the window it wins.
    if (vis.maxX() - w - kMargin < x)
        x = vis.maxX() - w - kMargin;
    return x;
}
} // namespace

Point placeBelow(const Rect& anchor, double w, double h, const std::optional<Rect>& visible)
{
    double x = anchor.midX() - w / 2;
    // y is the window's bottom edge, so this leaves a gap of 6 under the anchor.
    double y = anchor.minY() - h - 6;
    if (visible) {
        x = clampX(x, w, *visible);
        if (y <= visible->minY() + kMargin)
            y = visible->minY() + kMargin;
    }
    return {x, y};
}

Point placeNear(Point p, double w, double h, const std::optional<Rect>& visible)
{
    double x = p.x - w / 2;
    double y = p.y + 80;
    if (visible) {
        x = clampX(x, w, *visible);
        if (y <= visible->minY() + kMargin)
            y = visible->minY() + kMargin;
        // The top limit comes last and wins.
        if (visible->maxY() - h - kMargin < y)
            y = visible->maxY() - h - kMargin;
    }
    return {x, y};
}

bool owns(const void* house, const WindowFacts& window, const std::function<WindowFacts(const void*)>& facts)
{
    if (!window.id)
        return true;
    if (window.trayIcon || window.popup)
        return true;
    if (window.id == house)
        return true;
    const void* next = window.parent;
    // A bounded walk: a parent chain cannot loop forever.
    for (int depth = 0; next && depth < 64; ++depth) {
        if (next == house)
            return true;
        next = facts(next).parent;
    }
    return false;
}

int gridColumns(int width, int minimum, int spacing)
{
    if (minimum + spacing <= 0)
        return 1;
    // n columns need n * minimum + (n - 1) * spacing, hence the spacing added to the width: 396
    // gives 408 / 132 = 3.
    return std::max(1, (width + spacing) / (minimum + spacing));
}

QStringList coatChoices(const QStringList& basic, const std::map<std::string, Palette>& coats, const QString& current)
{
    QStringList out;
    for (const QString& c : basic)
        if (coats.count(c.toStdString()))
            out << c;
    if (!basic.contains(current) && coats.count(current.toStdString()))
        out.prepend(current);
    return out;
}

CellState coatCell(const WearState& s, const QString& coat)
{
    const bool current = !s.equippedSkin && s.coat == coat;
    return {current, !current && s.skinChangesLeft < 1};
}

CellState skinCell(const WearState& s, const QString& skinId, bool unlocked)
{
    // An unlocked skin that was never worn stays choosable with no changes left, because
    // chooseSkin gives it for free. A locked one is not marked blocked.
    const bool equipped = s.equippedSkin == skinId;
    return {equipped, unlocked && !equipped && s.skinsWorn.contains(skinId) && s.skinChangesLeft < 1};
}

std::optional<WearVerdict> chooseCoat(const WearState& s, const QString& coat, const std::function<bool()>& confirm)
{
    if (!s.equippedSkin && s.coat == coat)
        return std::nullopt;
    if (s.skinChangesLeft < 1)
        return std::nullopt;
    // Asked last, so a choice that cannot go through does not bother the user with a question.
    if (!confirm())
        return std::nullopt;
    return WearVerdict::costsChange;
}

std::optional<WearVerdict> chooseSkin(const WearState& s, const QString& skinId, const std::function<bool()>& confirm)
{
    if (s.equippedSkin == skinId)
        return std::nullopt;
    if (!s.skinsWorn.contains(skinId))
        return WearVerdict::free;
    if (s.skinChangesLeft < 1)
        return std::nullopt;
    if (!confirm())
        return std::nullopt;
    return WearVerdict::costsChange;
}

QList<VisitLogEntry> albumEntries(const QList<VisitLogEntry>& log, int limit)
{
    QList<VisitLogEntry> out;
    for (qsizetype i = log.size() - 1; i >= 0 && out.size() < limit; --i)
        out << log[i];
    return out;
}

} // namespace HouseRules
