/*
 * Shows one catalogue item as a desktop window and passes the user's actions on. FurnitureWindow
 * sets size, shape and window hints; its child FurnitureView fills it, paints the picture and
 * takes the mouse. A drag goes from the view's onDrag to the window's draggedTo signal, while
 * onStow is left for the owner to set.
 */
#include "cat/FurnitureWindow.h"

#include "cat/CatView.h"
#include "cat/FurnitureRenderer.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/DesktopWindowHints.h"
#include "platform/Platform.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTransform>

#include <cmath>

namespace {

// The window's shape for an image at a pixel size, made once per image.
QRegion shapeFor(const QImage& image, double pixel)
{
    static QHash<QPair<qint64, int>, QRegion> shapes; // lives with the image cache
    // The pixel size is keyed in whole thousandths, 2.5 as 2500, so that no doubles are compared.
    // Null images have cacheKey() 0 and share one entry per pixel size.
    const QPair<qint64, int> key(image.cacheKey(), int(std::lround(pixel * 1000)));
    const auto it = shapes.constFind(key);
    if (it != shapes.constEnd())
        return *it;
    // An image without opaque pixels (or none at all) shows nothing; an empty
    // region would remove the shape instead.
    QRegion region = image.isNull() ? QRegion() : QTransform::fromScale(pixel, pixel).map(opaqueRegion(image));
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    shapes.insert(key, region);
    return region;
}

} // namespace

FurnitureView::FurnitureView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FurnitureView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void FurnitureView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode overwrites what is there; with the default mode, filling with transparent would
    // change nothing and the previous frame would show through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    if (image_.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(rect(), image_);
}

void FurnitureView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    dragging_ = true;
    grabOffset_ = e->globalPosition().toPoint() - window()->pos();
}

void FurnitureView::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    // Pressed at (510, 320) on a window at (500, 300), the offset is (10, 20); a pointer at (610,
    // 320) then puts the window at (600, 300).
    const QPoint to = e->globalPosition().toPoint() - grabOffset_;
    if (to == window()->pos())
        return;
    window()->move(to);
    if (onDrag)
        onDrag(to);
}

void FurnitureView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
}

void FurnitureView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu;
    QString title = L10n::t(QStringLiteral("furniture.stow"));
    // Qt menus take a single ampersand as a shortcut mark; a doubled one is shown as text.
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* stow = menu.addAction(title);
    // exec() runs its own event loop, in which this view may be deleted. The pointer is then null,
    // and it is tested before the member onStow is touched.
    QPointer<FurnitureView> self(this);
    if (menu.exec(e->globalPos()) == stow && self && onStow)
        onStow();
}

FurnitureWindow::FurnitureWindow(const QString& itemID, double pixel)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , itemID_(itemID)
    , pixel_(pixel)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(itemID);

    const FurnitureSheet& sheet = SharedConfig::furnitureSprites();
    const auto it = sheet.items.find(itemID.toStdString());
    const double w = it == sheet.items.end() ? 16 : double(it->second.width);
    const double h = it == sheet.items.end() ? 16 : double(it->second.height);
    setFixedSize(int(std::lround(w * pixel)), int(std::lround(h * pixel)));

    view_ = new FurnitureView(this);
    view_->setGeometry(rect());
    view_->onDrag = [this](QPoint to) { emit draggedTo(to); };

    // winId() creates the native window if there is none yet, so the number exists before the
    // first show. It is kept so that the destructor removes the same one.
    box_ = quint32(winId());
    Platform::addOwnWindow(box_);
    DesktopWindowHints::current().keepOnDesktop(winId());
    showFrame(QStringLiteral("idle"));
}

FurnitureWindow::~FurnitureWindow()
{
    Platform::removeOwnWindow(box_);
}

void FurnitureWindow::showFrame(const QString& frame)
{
    frame_ = frame;
    const QImage image = FurnitureRenderer::image(itemID_, frame);
    // Cached images keep their key, so asking for the picture already shown costs no repaint or
    // new mask. A null image must pass: the view starts with one, and returning here would leave
    // the window without its mask.
    if (image.cacheKey() == view_->image().cacheKey() && !view_->image().isNull())
        return;
    view_->setImage(image);
    setMask(shapeFor(image, pixel_));
}

void FurnitureWindow::moveEvent(QMoveEvent*)
{
    emit frameChanged();
}

void FurnitureWindow::showEvent(QShowEvent*)
{
    emit frameChanged();
}

void FurnitureWindow::hideEvent(QHideEvent*)
{
    emit frameChanged();
}

void FurnitureWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange)
        emit frameChanged();
    QWidget::changeEvent(e);
}
