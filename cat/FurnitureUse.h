#pragma once
// The rules of the cat's visits to its furniture, as plain functions over
// plain data: which items it may head for, and what one frame of heading for
// one does.
#include "cat/FurnitureManager.h"
#include "cat_core/host/CatCore.h"
#include "platform/ExternalWindow.h"

#include <QString>

#include <optional>
#include <vector>

namespace FurnitureUse {

// What the cat does with an item once it stands on it.
enum class Use { rest, hide, toilet };
Use useOf(const QString& use);

// The items the cat may head for: not the one it stands on (`support`), and
// none whose top is covered by another window: the point 2 points below the
// middle of its top edge lies in no window of `windows`.
std::vector<FurnitureManager::Visible> candidates(const std::vector<FurnitureManager::Visible>& visible,
                                                  const std::vector<ExternalWindow>& windows, int support);

// One frame of heading for the item of box `box`, whose frame is `item` (none
// once the item is gone).
struct Step {
    enum Kind { giveUp, wait, arrived, walk, hop } kind = wait;
    double x = 0; // walk: the target x; hop: the middle of the item's top
    double y = 0; // hop: the item's top edge (screen coordinates)
};
constexpr double goalSeconds = 25;
constexpr double retrySeconds = 1.2;
constexpr double hopReachX = 260;
constexpr double hopReachY = 500;
Step headFor(int box, double until, const std::optional<Rect>& item, const CatCore::Pose& pose, double now,
             double lastTry);

} // namespace FurnitureUse
