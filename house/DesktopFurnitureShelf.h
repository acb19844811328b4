#pragma once
// The wardrobe's view of the desktop furniture: the one furniture manager and
// the furniture sprites.
#include "house/HouseLinks.h"

class FurnitureManager;

class DesktopFurnitureShelf final : public FurnitureShelf {
    Q_OBJECT
public:
    explicit DesktopFurnitureShelf(FurnitureManager& manager, QObject* parent = nullptr);
    QSet<QString> placed() const override;
    void setPlaced(const QString& id, bool placed) override;
    QImage image(const QString& id) const override;

private:
    FurnitureManager& manager_;
};
