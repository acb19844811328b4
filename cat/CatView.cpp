#include "cat/CatView.h"

#include "config/SpriteRenderer.h"
#include "platform/WindowShaper.h"

#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include <cmath>
#include <vector>

namespace {

// The scaled image and its shape, kept with the renderer's image they come
// from. A walk or a sleep cycles through a handful; a landing's squash adds a
// size per step, so over a long day the cache is emptied now and then rather
// than kept for every size ever drawn.
struct Scaled {
    QImage image;
    QRegion region;
};

// Enough for a walk's frames both ways, a rest's and a landing's sizes (about
// 0.6 MB at the shipped size); scaling one again costs well under a millisecond.
constexpr qsizetype kScaledKept = 48;

struct ScaledKey {
    qint64 image;
    int width;
    int height;
    friend bool operator==(const ScaledKey&, const ScaledKey&) = default;
};

size_t qHash(const ScaledKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.image, k.width, k.height);
}

const Scaled& scaledFor(const QImage& image, QSize size)
{
    static QHash<ScaledKey, Scaled> cache;
    const ScaledKey key{image.cacheKey(), size.width(), size.height()};
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    if (cache.size() >= kScaledKept)
        cache.clear();
    Scaled s;
    s.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                  .scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    s.region = opaqueRegion(s.image);
    return *cache.insert(key, s);
}

// A region that hides the whole window: an empty region would remove the
// shape and show the window's full rectangle.
QRegion nothingShown()
{
    return QRegion(-1, -1, 1, 1);
}

} // namespace

QRegion opaqueRegion(const QImage& source, int minAlpha)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> band, runs; // [x0, x1) per run
    int bandTop = 0;
    auto flush = [&](int bottom) {
        for (const auto& [x0, x1] : band)
            rects.emplace_back(x0, bandTop, x1 - x0, bottom - bandTop);
    };
    for (int y = 0; y < image.height(); ++y) {
        runs.clear();
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) < minAlpha) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < image.width() && qAlpha(row[x]) >= minAlpha)
                ++x;
            runs.emplace_back(x0, x);
        }
        if (runs != band) {
            flush(y);
            band = runs;
            bandTop = y;
        }
    }
    flush(image.height());
    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}

CatView::CatView(SpriteRenderer* renderer) : renderer_(renderer ? *renderer : SpriteRenderer::shared()), store_(this)
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
             | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setSurfaceType(QSurface::RasterSurface);
    QSurfaceFormat translucent = format();
    translucent.setAlphaBufferSize(8);
    setFormat(translucent);
    // Mapping the window must not take the user time (and so the focus) from
    // the window the user works in.
    setProperty("_q_showWithoutActivating", true);
    resize(96, 64);
    shape_ = nothingShown();
    setMask(shape_);
}

void CatView::show(const QString& frame, bool flipped, const Palette& palette, double pixel, int rot)
{
    if (frame == frameName_ && flipped == mirrored_ && pixel == pixel_ && rot == rot_ && !image_.isNull()
        && palette == palette_) {
        // A hidden window hears of a new size only when shown again.
        if (size() != renderedSize_)
            refresh();
        return;
    }
    if (frame != frameName_) {
        frameName_ = frame;
        frameKey_ = frame.toStdString();
    }
    mirrored_ = flipped;
    pixel_ = pixel;
    rot_ = rot;
    if (palette != palette_)
        palette_ = palette;
    image_ = renderer_.image(frameKey_, palette, flipped, rot);
    refresh();
}

void CatView::refresh()
{
    const QImage before = scaled_;
    renderedSize_ = size();
    QRegion shape = nothingShown();
    scaled_ = QImage();
    if (!image_.isNull() && width() > 0 && height() > 0) {
        const Scaled& s = scaledFor(image_, size());
        scaled_ = s.image;
        if (!s.region.isEmpty())
            shape = s.region;
    }
    // Outline and picture change in one pass, the outline first: the server
    // keeps no pixels outside a window's shape (without a compositor), so a
    // picture drawn before its outline would lose its new parts, and one drawn
    // at a later pass would leave the new outline over the old picture (black
    // where that one is clear).
    const bool newPicture = scaled_.cacheKey() != before.cacheKey();
    // The whole new picture is painted right below, so the parts the new
    // outline uncovers need no report from the server (Qt would answer it by
    // putting the same picture back a second time).
    bool held = false;
    if (shape != shape_) {
        shape_ = shape;
        held = newPicture && quiet_ && isExposed() && WindowShaper::current().holdExposures(winId(), true);
        setMask(shape_);
    }
    if (newPicture) {
        storeStale_ = true;
        repaint();
    }
    if (held)
        WindowShaper::current().holdExposures(winId(), false);
}

void CatView::repaint()
{
    if (!isExposed() || size().isEmpty()) {
        storeStale_ = true;
        return;
    }
    QPaintEvent event(QRect(QPoint(0, 0), size()));
    QCoreApplication::sendEvent(this, &event);
}

bool CatView::isOpaque(Point p) const
{
    const SpriteSheet& sheet = renderer_.sheet();
    const int columns = int(rot_ == 0 ? sheet.width : sheet.height);
    const int rows = int(rot_ == 0 ? sheet.height : sheet.width);
    const double w = spriteSize_ ? spriteSize_->width : width();
    const double h = spriteSize_ ? spriteSize_->height : height();
    if (!(w > 0) || !(h > 0))
        return false;
    // One window covers the whole cat rectangle, so the sprite starts at the
    // window's origin.
    const double dx = p.x, dy = p.y;
    if (dx < 0 || dy < 0 || dx >= w || dy >= h)
        return false;
    const int column = int(std::floor(dx / w * columns));
    const int row = rows - 1 - int(std::floor(dy / h * rows));
    return renderer_.isOpaque(frameKey_, column, row, mirrored_, rot_);
}

bool CatView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::UpdateRequest:
        if (storeStale_)
            repaint();
        return true;
    case QEvent::Leave:
        gestures_.exit();
        break;
    default:
        break;
    }
    return QWindow::event(e);
}

void CatView::exposeEvent(QExposeEvent*)
{
    if (!isExposed())
        return;
    // On screen now: the moves are the program's own (CatWindow::place), and
    // the server need not echo each one.
    if (!quiet_)
        quiet_ = WindowShaper::current().tellMoves(winId(), false);
    // The backing store keeps the last frame: an expose only puts it back.
    if (storeStale_ || store_.size() != size())
        repaint();
    else
        store_.flush(QRect(QPoint(0, 0), size()));
}

void CatView::paintEvent(QPaintEvent*)
{
    const QRect all(QPoint(0, 0), size());
    if (all.isEmpty() || !isExposed())
        return;
    if (store_.size() != all.size())
        store_.resize(all.size());
    store_.beginPaint(all);
    {
        QPainter painter(store_.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (scaled_.size() == all.size())
            painter.drawImage(0, 0, scaled_);
        else
            painter.fillRect(all, Qt::transparent);
    }
    store_.endPaint();
    store_.flush(all);
    storeStale_ = false;
}

void CatView::resizeEvent(QResizeEvent*)
{
    refresh();
}

void CatView::hideEvent(QHideEvent* e)
{
    // Qt sees the window mapped again through the server's notice.
    if (quiet_ && WindowShaper::current().tellMoves(winId(), true))
        quiet_ = false;
    QWindow::hideEvent(e);
}

namespace {

Point screenPoint(const QMouseEvent* e)
{
    const QPointF g = e->globalPosition();
    return ScreenSpace::current().toScreen(Point{g.x(), g.y()});
}

double seconds(const QMouseEvent* e)
{
    return double(e->timestamp()) / 1000.0;
}

} // namespace

void CatView::mousePressEvent(QMouseEvent* e)
{
    // The second press of a double click also arrives as the double click.
    if (e->button() != Qt::LeftButton || e->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return;
    gestures_.press(screenPoint(e), seconds(e), 1);
}

void CatView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    gestures_.press(screenPoint(e), seconds(e), 2);
}

void CatView::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton)
        gestures_.drag(screenPoint(e), seconds(e));
    else if (e->buttons() == Qt::NoButton)
        gestures_.move(screenPoint(e));
}

void CatView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    gestures_.release();
}
