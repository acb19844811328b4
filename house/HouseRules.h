#pragma once
// The cat house's rules as plain functions: where the window opens, which
// windows count as part of it, how many grid columns fit, and the wardrobe's
// wear rules.
#include "cat/SkinRule.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"
#include "friends/VisitRecords.h"
#include "platform/Geometry.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace HouseRules {

constexpr double kWidth = 440;
constexpr double kHeight = 620;

// Screen coordinates, y up. `visible` is the chosen screen's visible frame;
// without one the unclamped origin is used.
Point placeBelow(const Rect& anchor, double w, double h, const std::optional<Rect>& visible);
Point placeNear(Point p, double w, double h, const std::optional<Rect>& visible);

// Which window a click or a newly active window is, as far as `owns` cares.
struct WindowFacts {
    const void* id = nullptr;        // null: no window
    const void* parent = nullptr;    // the window it belongs to (dialogs, sheets)
    bool trayIcon = false;           // the program's own tray icon
    bool popup = false;              // menus, pop-ups, tool tips
};
// Whether `window` counts as part of the house `house`. `facts` answers for a
// parent id met on the walk up.
bool owns(const void* house, const WindowFacts& window, const std::function<WindowFacts(const void*)>& facts);

// Adaptive columns of at least `minimum` wide with `spacing` between them.
int gridColumns(int width, int minimum = 120, int spacing = 12);

// The coats the wardrobe offers: the basic coats with a palette, and the current
// coat first when it is not basic but has one.
QStringList coatChoices(const QStringList& basic, const std::map<std::string, Palette>& coats, const QString& current);

struct CellState {
    bool selected = false;
    bool blocked = false;
};
CellState coatCell(const WearState& s, const QString& coat);
CellState skinCell(const WearState& s, const QString& skinId, bool unlocked);

// What choosing a coat or a skin does: the verdict to wear it under, or nothing.
// `confirm` is asked only where a change would be spent.
std::optional<WearVerdict> chooseCoat(const WearState& s, const QString& coat, const std::function<bool()>& confirm);
std::optional<WearVerdict> chooseSkin(const WearState& s, const QString& skinId, const std::function<bool()>& confirm);

// The visit album's cards: the newest 20 entries, newest first.
QList<VisitLogEntry> albumEntries(const QList<VisitLogEntry>& log, int limit = 20);

} // namespace HouseRules
