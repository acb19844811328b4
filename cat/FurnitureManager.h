#pragma once
// The desktop furniture: which catalogue items the user has placed, their
// windows, where each stands, and the boxes they add to the cat's world.
// One instance, made on first use and never destroyed; main thread only.
//
// Stored keys: "furniturePlaced" and "furnitureSeen" (string arrays of item
// ids) and "furnitureOrigin." + id, the window's bottom-left corner in screen
// points as two decimal texts (the settings store keeps no number arrays).
#include "config/SkinCatalog.h"
#include "platform/ExternalWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

class Defaults;
class FurnitureWindow;

class FurnitureManager final : public QObject {
    Q_OBJECT
public:
    struct Visible {
        QString id;
        QString use;
        Rect frame;
        int box = 0;
    };
    struct Item {
        QString id;
        QString use;
        Rect frame;
    };

    // The shipped catalogue, the shared settings and the configured pixel size.
    static FurnitureManager& shared();
    FurnitureManager(const FurnitureCatalog& catalog, Defaults& defaults, double pixel);
    ~FurnitureManager() override;

    // Places items met for the first time, then opens a window for every
    // placed catalogue item and closes the windows of the others.
    void refresh();
    void setPlaced(const QString& id, bool placed);
    // The item shows its "occupied" frame, or "idle" again.
    void setOccupied(const QString& id, bool occupied);
    // Kept for the setting's sake: on X11 any client can read the screen, so
    // the furniture cannot hide from screen sharing.
    void setHiddenFromScreenShare(bool hidden);
    bool hiddenFromScreenShare() const { return hideInScreenShare_; }

    const std::set<QString>& placed() const { return placed_; }
    const std::set<QString>& seen() const { return seen_; }
    // One box (flags 3) per open window that is shown; kept up to date as the
    // windows move, so reading it costs nothing.
    const std::vector<ExternalWindow>& boxes() const { return boxes_; }
    // The shown items with a catalogue use.
    std::vector<Visible> visible() const;
    std::optional<Item> item(int box) const;
    std::optional<QString> use(const QString& id) const;
    // The open window of an item, or null.
    FurnitureWindow* window(const QString& id) const;

    // The rules, as plain functions.
    struct Placement {
        std::set<QString> placed;
        std::set<QString> seen;
        bool changed = false;
    };
    static Placement autoPlace(const QStringList& owned, const std::set<QString>& placed,
                               const std::set<QString>& seen);
    // A stored origin is two numbers inside a screen's full frame grown by 20
    // points on every side.
    static std::optional<Point> savedOrigin(const std::optional<QStringList>& stored,
                                            const std::vector<ScreenFrames>& screens);
    // On the main screen's visible frame V: x = maxX(V) - 140 - 150 * index - width, y = minY(V).
    static Point defaultOrigin(int index, Size size, const std::vector<ScreenFrames>& screens);

signals:
    void placedChanged();

private:
    void open(const QString& id, int index);
    void close(const QString& id);
    void saveOrigin(const QString& id, QPoint rootTopLeft);
    void updateBoxes();
    Rect frameOf(const FurnitureWindow& w) const;
    void writeSet(const QString& key, const std::set<QString>& set);

    std::vector<FurnitureCatalog::Item> catalog_;
    QStringList ids_;   // catalogue order
    QStringList uses_;  // the same order
    Defaults& d_;
    double pixel_ = 1;
    std::map<QString, FurnitureWindow*> windows_;
    std::set<QString> placed_;
    std::set<QString> seen_;
    bool hideInScreenShare_ = true;
    std::vector<ExternalWindow> boxes_;
};
