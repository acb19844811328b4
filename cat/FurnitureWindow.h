#pragma once
// One piece of desktop furniture: a managed, frameless window kept below
// normal windows on every desktop and out of the taskbar, shaped to the
// item's opaque pixels so it looks right with or without a compositor. It is
// never focused; the user moves it by dragging its body and stows it from its
// context menu.
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>

// The item's picture, its drag and its menu.
class FurnitureView final : public QWidget {
    Q_OBJECT
public:
    explicit FurnitureView(QWidget* parent);

    // Called from the "Stow" item of the context menu.
    std::function<void()> onStow;
    // Called for every move of the window by a drag, with the window's new
    // top-left corner in root coordinates.
    std::function<void(QPoint)> onDrag;

    // Shows the image scaled to the view with nearest-neighbour sampling.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // A drag by the user is moving the window.
    bool dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QImage image_;
    bool dragging_ = false;
    QPoint grabOffset_; // pointer minus the window's position, at the press
};

class FurnitureWindow final : public QWidget {
    Q_OBJECT
public:
    // The window for one catalogue item at `pixel` points per sprite pixel,
    // not shown; 16 by 16 sprite pixels showing nothing when the sheet lacks
    // the item.
    FurnitureWindow(const QString& itemID, double pixel);
    ~FurnitureWindow() override;

    const QString& itemID() const { return itemID_; }
    FurnitureView* view() const { return view_; }
    // The X window number, which is also the item's box id in the cat's world.
    quint32 box() const { return box_; }

    // Shows one frame of the item ("idle", "occupied") and shapes the window to it.
    void showFrame(const QString& frame);
    const QString& frameShown() const { return frame_; }

signals:
    // The user dragged the window to a new top-left corner (root coordinates).
    void draggedTo(QPoint topLeft);
    // The window moved (by a drag or by the window manager), was shown,
    // hidden, minimised or restored.
    void frameChanged();

protected:
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QString itemID_;
    FurnitureView* view_ = nullptr;
    quint32 box_ = 0;
    double pixel_ = 1;
    QString frame_;
};
