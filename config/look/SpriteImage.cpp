/*
 * Shows one sprite frame, fetching its image when the frame or palette changes so that painting
 * only stretches what is already held. The renderer is kept by reference, so one passed in must
 * outlive the widget.
 */
#include "config/look/SpriteImage.h"

#include "config/SpriteRenderer.h"

#include <QPainter>

SpriteImage::SpriteImage(const QString& frame, const Palette& palette, qreal pixel, QWidget* parent,
                         SpriteRenderer* renderer)
    : QWidget(parent)
    , renderer_(renderer ? *renderer : SpriteRenderer::shared())
    , frame_(frame.toStdString())
    , palette_(palette)
    , pixel_(pixel)
{
    // Decorative: the views around it name the cat.
    setAccessibleName(QString());
    refresh();
}

void SpriteImage::setFrame(const QString& frame)
{
    frame_ = frame.toStdString();
    refresh();
}

void SpriteImage::setSpritePalette(const Palette& palette)
{
    palette_ = palette;
    refresh();
}

void SpriteImage::setPixel(qreal pixel)
{
    // The image has one pixel per sprite pixel whatever this value is, so only the layout is told.
    pixel_ = pixel;
    updateGeometry();
}

void SpriteImage::refresh()
{
    image_ = renderer_.image(frame_, palette_, false, SpriteRenderer::Upright);
    update();
}

QSize SpriteImage::sizeHint() const
{
    const auto& sheet = renderer_.sheet();
    return QSize(qRound(qreal(sheet.width) * pixel_), qRound(qreal(sheet.height) * pixel_));
}

void SpriteImage::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    // Keeps hard pixel edges when the image is enlarged.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(rect()), image_);
}
