#pragma once
// The wardrobe tab: the change-budget hint, a grid of coat and skin cells under
// the wear rules, and the furniture section.
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class CatStore;
class FurnitureShelf;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class RoundedCard;
class SpriteImage;

// One coat or skin: a button whose label is the sprite, the name and, when
// locked, the lock line.
class WardrobeCell : public QAbstractButton {
    Q_OBJECT
public:
    WardrobeCell(const QString& id, const QString& name, const Palette& palette, bool unlocked, QWidget* parent = nullptr);
    QString id() const { return id_; }
    bool unlocked() const { return unlocked_; }
    bool selected() const { return selected_; }
    bool blocked() const { return blocked_; }
    void setState(bool selected, bool blocked);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString id_;
    bool unlocked_;
    bool selected_ = false;
    bool blocked_ = false;
    QWidget* content_;
};

class FurnitureSection : public QWidget {
    Q_OBJECT
public:
    FurnitureSection(FurnitureShelf& shelf, const FurnitureCatalog& catalog, QWidget* parent = nullptr);
    // The place/stow button of an item (tests, accessibility checks).
    QAbstractButton* button(const QString& id) const;
    RoundedCard* cell(const QString& id) const;

private:
    void refresh();

    FurnitureShelf& shelf_;
    FurnitureCatalog catalog_;
    QGridLayout* grid_;
};

class WardrobeView : public QWidget {
    Q_OBJECT
public:
    // `shelf` null: the furniture section is not offered.
    WardrobeView(CatStore& store, std::function<void()> skinChanged, FurnitureShelf* shelf, QWidget* parent = nullptr);
    WardrobeView(CatStore& store, std::function<void()> skinChanged, FurnitureShelf* shelf, const SpriteSheet& sheet,
                 const SkinCatalog& skins, QWidget* parent = nullptr);

    QString hintText() const;
    QList<WardrobeCell*> cells() const;
    WardrobeCell* cell(const QString& id) const;
    FurnitureSection* furniture() const { return furniture_; }

    void chooseCoat(const QString& coat);
    void chooseSkin(const QString& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refresh();
    void layoutCells();

    CatStore& store_;
    std::function<void()> skinChanged_;
    const SpriteSheet& sheet_;
    const SkinCatalog& skins_;
    QLabel* hint_;
    QGridLayout* grid_;
    QList<WardrobeCell*> cells_;
    FurnitureSection* furniture_ = nullptr;
    int columns_ = 0;
};
