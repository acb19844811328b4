/*
 * Adapts the furniture manager to the shelf interface: calls go straight through and its change
 * signal is passed on, so the shelf keeps no second copy of what is placed.
 */
#include "house/DesktopFurnitureShelf.h"

#include "cat/FurnitureManager.h"
#include "cat/FurnitureRenderer.h"

DesktopFurnitureShelf::DesktopFurnitureShelf(FurnitureManager& manager, QObject* parent)
    : FurnitureShelf(parent)
    , manager_(manager)
{
    connect(&manager_, &FurnitureManager::placedChanged, this, &FurnitureShelf::placedChanged);
}

QSet<QString> DesktopFurnitureShelf::placed() const
{
    // One named container supplies both iterators of the range.
    const auto& ids = manager_.placed();
    return QSet<QString>(ids.begin(), ids.end());
}

void DesktopFurnitureShelf::setPlaced(const QString& id, bool placed)
{
    manager_.setPlaced(id, placed);
}

QImage DesktopFurnitureShelf::image(const QString& id) const
{
    return FurnitureRenderer::image(id, QStringLiteral("idle"));
}
