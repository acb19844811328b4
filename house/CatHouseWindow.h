#pragma once
// The cat house window: a frameless panel above other windows that takes the
// keyboard, opens under the tray icon or near the cat, is dragged by its
// header, and closes when the user turns to something that is not part of it.
#include "house/CatHouseView.h"
#include "house/HouseRules.h"
#include "platform/Geometry.h"

#include <QPointer>
#include <QWidget>

class CatController;
class QToolButton;

class CatHouseWindow final : public QWidget {
    Q_OBJECT
public:
    // `links` supplies what the house cannot reach itself; feed and the
    // skin-changed action default to the controller's.
    explicit CatHouseWindow(CatController& controller, CatHouseView::Links links = {});
    // Without a controller (tests): the actions come from `links` alone.
    CatHouseWindow(CatStore& store, CatHouseView::Links links);
    ~CatHouseWindow() override;

    QString title() const { return windowTitle(); }
    void setTitle(const QString& title) { setWindowTitle(title); }
    CatHouseView& view() { return *view_; }
    QToolButton* closeButton() const { return close_; }

    // Opens centred under a rectangle (screen coordinates), such as the tray icon.
    void presentBelow(const Rect& anchor);
    // Opens near a point (screen coordinates), such as the cat's origin.
    void presentNear(Point point);

    // Whether a window of this program counts as part of the house.
    bool owns(const QWindow* window) const;
    // Event filters this house has installed on the application (0 or 1).
    int installedFilters() const { return filterInstalled_ ? 1 : 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(CatStore& store, CatHouseView::Links links);
    void openAt(Point origin);
    void watchOutside();
    void stopWatching();
    void focusMoved(QWindow* now);
    void pressedSomewhere();

    CatHouseView* view_ = nullptr;
    QToolButton* close_ = nullptr;
    bool filterInstalled_ = false;
    QMetaObject::Connection focusWatch_;
};
