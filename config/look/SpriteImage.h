#pragma once
// A cat sprite as a view: one frame of the cat's sheet with a palette, upright
// and unmirrored, stretched over the whole widget without smoothing. The
// caller sizes the widget (a multiple of the sheet's size keeps pixels square).
#include "config/SpriteSheet.h"

#include <QImage>
#include <QString>
#include <QWidget>

class SpriteRenderer;

class SpriteImage : public QWidget {
    Q_OBJECT
public:
    // `pixel`: the size of one sprite pixel as the caller lays the view out;
    // it sets the size hint only. `renderer` defaults to the shared one.
    SpriteImage(const QString& frame, const Palette& palette, qreal pixel, QWidget* parent = nullptr,
                SpriteRenderer* renderer = nullptr);

    QString frame() const { return QString::fromStdString(frame_); }
    void setFrame(const QString& frame);
    const Palette& spritePalette() const { return palette_; }
    void setSpritePalette(const Palette& palette);
    qreal pixel() const { return pixel_; }
    void setPixel(qreal pixel);

    // What is drawn now; null when the sheet has no such frame.
    QImage currentImage() const { return image_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    SpriteRenderer& renderer_;
    std::string frame_;
    Palette palette_;
    qreal pixel_;
    QImage image_;
};
