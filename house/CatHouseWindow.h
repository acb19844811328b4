#pragma once
// The cat house panel. For now it opens empty, titled, in the right place.
#include "platform/Geometry.h"

#include <QWidget>

class CatController;

class CatHouseWindow final : public QWidget {
    Q_OBJECT
public:
    explicit CatHouseWindow(CatController& controller);

    QString title() const { return windowTitle(); }
    void setTitle(const QString& title) { setWindowTitle(title); }

    // Opens centred under a rectangle (screen coordinates), such as the tray icon.
    void presentBelow(const Rect& anchor);
    // Opens near a point (screen coordinates), such as the cat's origin.
    void presentNear(Point point);

protected:
    bool event(QEvent* e) override;

private:
    void openAt(const Rect& frame);

    CatController& controller_;
};
