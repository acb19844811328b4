/*
 * set() does the layout once: it cuts the text, sizes the window, shapes it and leaves the size in
 * frame_. placeAt() then fills in the position and converts the whole frame to root coordinates,
 * so set() has to come before the first placeAt(). The shape mask and the screen are both painted
 * by paintTag(), which keeps them pixel for pixel alike.
 */
#include "cat/GuestLabelWindow.h"

#include "config/L10n.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"
#include "platform/Geometry.h"
#include "platform/StackingWatcher.h"
#include "platform/WindowShaper.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kFontSize = 11;
constexpr double kPadX = 10;
constexpr double kPadY = 4;
constexpr double kMargin = 2;
constexpr double kStroke = 1.5;

QColor textColour() { return QColor::fromRgbF(1.0f, 0.98f, 0.94f); }
QColor strokeColour() { return QColor::fromRgbF(0.99f, 0.78f, 0.62f); }

} // namespace

GuestLabelWindow::GuestLabelWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                           | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
    // Asking for the id makes Qt create the native window now; the click-through call on the next
    // line needs a real one.
    winId();
    WindowShaper::current().setClickThrough(winId(), true);
    // Restacking can put other windows above the tag, so it raises itself again each time; a
    // hidden tag ignores the signal.
    connect(&StackingWatcher::shared(), &StackingWatcher::restacked, this, &GuestLabelWindow::raiseIfShown);
}

GuestLabelWindow::~GuestLabelWindow() = default;

void GuestLabelWindow::set(const QString& text)
{
    text_ = text;
    const QFont font = LookFont::bold(kFontSize);
    const QFontMetricsF fm(font);
    // 220 - 2 * (2 + 10) leaves 196 for the letters, so even a cut name gives a window no wider
    // than 220.
    const double maxText = kMaxWidth - 2 * (kMargin + kPadX);
    // One line: line breaks become spaces, an over-long name is cut with an ellipsis.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    shown_ = fm.elidedText(line, Qt::ElideRight, maxText);
    const double w = std::ceil(std::min(fm.horizontalAdvance(shown_), maxText) + 2 * (kMargin + kPadX));
    const double h = std::ceil(fm.height() + 2 * (kMargin + kPadY));
    const QSize size{int(w), int(h)};
    // The resize comes before the painting below because paintTag() takes its geometry from
    // rect(), not from the image.
    resize(size);
    setAccessibleName(L10n::format(L10n::t(QStringLiteral("guest.a11y")), text));

    // Without a compositor the clear parts would show black: the window takes
    // exactly the painted pixels.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, leftovers would end up in the mask.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read for the mask.
        QPainter p(&image);
        paintTag(p);
    }
    setMask(QBitmap::fromImage(image.createAlphaMask()));
    frame_.width = w;
    frame_.height = h;
    update();
}

void GuestLabelWindow::paintTag(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const double r = capsule.height() / 2;
    QPainterPath path;
    // The pen is centred on the path, so an inset of half its width (0.75) keeps the whole stroke
    // inside the capsule.
    path.addRoundedRect(capsule.adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2), r, r);
    p.fillPath(path, Colors::ink());
    p.setPen(QPen(strokeColour(), kStroke));
    p.drawPath(path);
    p.setFont(LookFont::bold(kFontSize));
    p.setPen(textColour());
    // drawText with a plain QString never interprets markup.
    p.drawText(capsule.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter | Qt::TextSingleLine, shown_);
}

void GuestLabelWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintTag(p);
}

void GuestLabelWindow::placeAt(Point bottomLeft)
{
    frame_.x = bottomLeft.x;
    frame_.y = bottomLeft.y;
    const Rect root = ScreenSpace::current().toRoot(frame_);
    const QPoint at(int(std::lround(root.x)), int(std::lround(root.y)));
    // Compared in whole pixels: a step from x 100.2 to 100.4 sends nothing, though frame_ still
    // keeps the exact value. The starting INT_MIN position matches no real one, so the first
    // placement goes through.
    if (at == applied_)
        return;
    applied_ = at;
    // While shown, moves go to the server directly (as the cat's own window does).
    if (isVisible() && WindowShaper::current().configure(winId(), QRect(at, size()), false))
        return;
    // Reached while the tag is hidden, or when the direct request reports failure.
    move(at);
}

void GuestLabelWindow::orderFront()
{
    front_ = true;
    if (!isVisible()) {
        // INT_MIN means the tag was never placed, so there is no position to restore before
        // showing.
        if (applied_.x() != INT_MIN)
            move(applied_);
        show();
        WindowShaper::current().setClickThrough(winId(), true);
    }
    raise();
}

void GuestLabelWindow::orderOut()
{
    front_ = false;
    hide();
}

void GuestLabelWindow::raiseIfShown()
{
    if (isVisible())
        raise();
}
