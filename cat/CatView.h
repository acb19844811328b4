#pragma once
// The cat's sprite view: one top-level, override-redirect widget that draws the
// current sprite frame with nearest-neighbour scaling. Its X Shape bounding
// region is the frame's opaque pixels, so the cat looks right with or without
// a compositor and the pointer reaches the windows below everywhere else.
#include "cat/CatGestures.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

// Colour key (one character) to colour text, as the sprite sheet writes it.
using SpritePalette = std::map<std::string, std::string>;

// Where the view gets its pixels: the shared renderer and the cat's sheet.
class SpriteSource {
public:
    virtual ~SpriteSource() = default;
    // The frame at one image pixel per sprite pixel, or a null image when the
    // sheet has no such frame.
    virtual QImage image(const QString& frame, const SpritePalette& palette, bool flipped, int rot) = 0;
    // Whether image pixel (x, y) (top-left origin) of the frame is part of the figure.
    virtual bool isOpaque(const QString& frame, int x, int y, bool flipped, int rot) = 0;
    // Columns and rows of an upright frame.
    virtual QSize frameSize() = 0;

    // The program's source: SpriteRenderer::shared() and SharedConfig::sprites().
    static SpriteSource& shared();
};

class CatView : public QWidget {
    Q_OBJECT
public:
    // sprites: null for the shared source.
    explicit CatView(SpriteSource* sprites = nullptr);

    using QWidget::show;
    // Shows one frame; renders only when the frame, mirror flag, pixel size,
    // turn or palette changed, or the last call had no image.
    void show(const QString& frame, bool flipped, const SpritePalette& palette, double pixel, int rot);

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
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void refresh();

    SpriteSource& sprites_;
    CatGestures gestures_;
    QString frameName_ = QStringLiteral("stand");
    bool mirrored_ = false;
    int rot_ = 0;
    double pixel_ = 4.0;
    SpritePalette palette_;
    std::optional<Size> spriteSize_;
    QImage image_;  // one pixel per sprite pixel
    QImage scaled_; // at the view's size
    QRegion shape_;
};

// The pixels of an image whose alpha is at least minAlpha, as a region of bands.
QRegion opaqueRegion(const QImage& image, int minAlpha = 1);
