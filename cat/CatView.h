#pragma once
// The cat's sprite view: one top-level, override-redirect window that draws the
// current sprite frame with nearest-neighbour scaling. Its X Shape bounding
// region is the frame's opaque pixels, so the cat looks right with or without
// a compositor and the pointer reaches the windows below everywhere else.
//
// A bare QWindow with its own backing store, not a widget: the window moves
// every few frames while the cat walks, and a widget top-level asks the X
// server for its frame margins (several round trips) after every move.
#include "cat/CatGestures.h"
#include "config/SpriteSheet.h"
#include "platform/Geometry.h"

#include <QBackingStore>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWindow>

#include <optional>
#include <string>

class SpriteRenderer;

class CatView : public QWindow {
    Q_OBJECT
public:
    // renderer: null for the shared renderer of the cat's sheet.
    explicit CatView(SpriteRenderer* renderer = nullptr);

    using QWindow::show;
    // Shows one frame; renders only when the frame, mirror flag, pixel size,
    // turn or palette changed, or the last call had no image.
    void show(const QString& frame, bool flipped, const Palette& palette, double pixel, int rot);

    // Whether p, in the window's own coordinates (origin bottom-left, y up),
    // lies on an opaque pixel of the frame shown.
    bool isOpaque(Point p) const;

    void setDelegate(CatViewDelegate* delegate) { gestures_.delegate = delegate; }
    CatViewDelegate* delegate() const { return gestures_.delegate; }

    // The cat rectangle's size as last placed; before that the view's bounds count.
    void setSpriteSize(Size size) { spriteSize_ = size; }

    const QString& frameName() const { return frameName_; }
    bool mirrored() const { return mirrored_; }
    int rot() const { return rot_; }
    double pixel() const { return pixel_; }
    bool hasImage() const { return !image_.isNull(); }
    // The bounding region last given to the window (tests read it).
    const QRegion& shape() const { return shape_; }

protected:
    bool event(QEvent*) override;
    void exposeEvent(QExposeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void refresh();
    // Draws the scaled image into the backing store now, or at the next
    // expose while the window is not on screen.
    void repaint();

    SpriteRenderer& renderer_;
    CatGestures gestures_;
    QString frameName_ = QStringLiteral("stand");
    std::string frameKey_ = "stand"; // the same name, as the renderer takes it
    bool mirrored_ = false;
    int rot_ = 0;
    double pixel_ = 4.0;
    Palette palette_;
    std::optional<Size> spriteSize_;
    QImage image_;  // one pixel per sprite pixel
    QImage scaled_; // at the view's size
    QSize renderedSize_;
    QRegion shape_;
    QBackingStore store_;
    bool storeStale_ = true; // the backing store does not hold scaled_ yet
    bool quiet_ = false;     // the server no longer tells Qt of its moves
};

// The pixels of an image whose alpha is at least minAlpha, as a region of bands.
QRegion opaqueRegion(const QImage& image, int minAlpha = 1);
