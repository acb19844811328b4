/*
 * Shows the cat's messages in one long-lived host window whose content view is replaced for each
 * message. say() and talk() fill in a content record, have it measured and mounted, set the
 * click-through state and the expiry, then show the window. No timer runs here: follow(), given
 * the head's position, first closes an expired bubble and otherwise places it, so it has to be
 * called regularly while a bubble is up. Moves may bypass Qt, and from then on placed_, not the
 * widget's own position, tells where the window is.
 */
#include "cat/BubbleWindow.h"

#include "platform/ReduceMotion.h"
#include "platform/StackingWatcher.h"
#include "platform/WindowShaper.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr double lineWidthLimit = 268;
constexpr double answerWidthLimit = 308;

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // Counts graphemes, not UTF-16 units, so an emoji made of several code units adds one
    // character's worth of reading time.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

} // namespace

void BubbleTimer::hoverChanged(bool inside, double now)
{
    // Leaving can lengthen the stay but not shorten it: with expiry at 100, leaving at 98 gives
    // 102, while leaving at 90 keeps 100.
    if (hovered && !inside && expiresAt)
        expiresAt = std::max(*expiresAt, now + 4);
    hovered = inside;
}

double BubbleTimer::answerSeconds(const QString& text)
{
    // 200 characters give 16 s; the 90 s cap is reached at 1680 characters.
    return std::min(0.05 * double(characterCount(text)) + 6, 90.0);
}

double BubbleTimer::maxAnswerHeight(std::optional<double> visibleHeight)
{
    if (!visibleHeight)
        return 320;
    // A visible height of 600 gives 270; from about 711 upwards the cap of 320 applies.
    return std::min(std::round(0.45 * *visibleHeight), 320.0);
}

BubbleWindow::BubbleWindow()
    : host_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                                                   | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)),
      clock_(wallClock)
{
    host_->setAttribute(Qt::WA_TranslucentBackground);
    host_->setAttribute(Qt::WA_ShowWithoutActivating);
    host_->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    host_->setFocusPolicy(Qt::NoFocus);
    host_->resize(1, 1);
    // Asking for the id creates the native window now, so the calls below have something to act on
    // before the first show.
    host_->winId();
    // The server must start out matching ignoresMouse_, because setIgnoresMouseEvents() skips the
    // call when the flag does not change.
    WindowShaper::current().setClickThrough(host_->winId(), ignoresMouse_);
    WindowShaper::current().markSprite(host_->winId());
    connect(&StackingWatcher::shared(), &StackingWatcher::restacked, this, &BubbleWindow::raiseIfShown);
    ReduceMotion::shared().refresh(); // known by the time the first dots show
}

BubbleWindow::~BubbleWindow() = default;

Size BubbleWindow::measure(QWidget& view, double maxWidth)
{
    view.ensurePolished();
    const QSize hint = view.sizeHint();
    const double width = std::min(maxWidth, std::ceil(double(hint.width())));
    // The height is taken at the limited width, since wrapping a long text at 268 makes it taller
    // than its hint; a negative answer falls back to the hint's height.
    int height = view.hasHeightForWidth() ? view.heightForWidth(int(width)) : -1;
    if (height < 0)
        height = hint.height();
    return {width, std::ceil(double(height))};
}

void BubbleWindow::mount(BubbleView::Content content, double maxWidth, std::optional<double> height)
{
    auto* view = new BubbleView(std::move(content));
    const Size measured = measure(*view, maxWidth);
    // A forced height goes with the full maxWidth, not the measured width.
    const QSize size = height ? QSize(int(std::ceil(maxWidth)), int(std::ceil(*height)))
                              : QSize(int(std::ceil(measured.width)), int(std::ceil(measured.height)));
    view->onHover = [this](bool inside) { hoverChanged(inside); };
    if (view_) {
        // Cut off first, so a late leave event from the outgoing view cannot alter the timer of
        // the new bubble.
        view_->onHover = nullptr;
        view_->hide();
        view_->deleteLater(); // a choice's own click may still be on the stack
    }
    view->setParent(host_.get());
    view->setGeometry(QRect(QPoint(0, 0), size));
    view->show();
    view_ = view;
    // Qt's idea of the position may be a walk behind: size it where it is.
    if (placed_)
        host_->setGeometry(QRect(*placed_, size));
    else
        host_->resize(size);
    if (size != shapeSize_) {
        shapeSize_ = size;
        host_->setMask(BubbleView::shape(size));
    }
}

void BubbleWindow::say(const QString& text, const QList<Choice>& choices, double seconds)
{
    // Each button remembers this number. If its action calls say() or talk(), generation_ goes
    // from, say, 5 to 6, and the button's closing dismiss() is skipped.
    const quint64 generation = ++generation_;
    hasChoices_ = !choices.isEmpty();
    isTalking_ = false;
    // A line mounted while the pointer was on the bubble it replaces would
    // otherwise never expire: it lets the pointer through and sees no leave.
    timer_.hovered = false;

    BubbleView::Content content;
    content.text = text;
    for (const Choice& choice : choices) {
        content.choices.append({QUuid::createUuid(), choice.title, [this, generation, action = choice.action] {
                                    if (action)
                                        action();
                                    // An action that already put up a new bubble keeps it.
                                    if (generation == generation_)
                                        dismiss();
                                }});
    }
    content.reduceMotion = reduceMotion();
    mount(std::move(content), lineWidthLimit, std::nullopt);
    setIgnoresMouseEvents(!hasChoices_);
    // With choices, `seconds` is ignored and the bubble has no expiry.
    timer_.expiresAt = hasChoices_ ? std::nullopt : std::optional<double>(now() + seconds);
    showWindow();
}

void BubbleWindow::talk(const std::optional<QString>& text, std::optional<double> seconds)
{
    ++generation_;
    isTalking_ = true;
    hasChoices_ = false;
    timer_.hovered = false;

    BubbleView::Content content;
    content.text = text.value_or(QString());
    content.answer = true;
    content.thinking = !text.has_value();
    content.onTap = [this] { dismiss(); };
    content.reduceMotion = reduceMotion();
    if (!text)
        ReduceMotion::shared().refresh(); // for the next dots, should the user change it

    const QScreen* screen = host_->screen() ? host_->screen() : QGuiApplication::primaryScreen();
    const double maxHeight = BubbleTimer::maxAnswerHeight(
        screen ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt);
    // The probe gets a copy of the content and is never shown; it yields the natural height,
    // before any scrolling is decided. The original stays intact to be moved into mount().
    BubbleView probe(content);
    if (measure(probe, answerWidthLimit).height > maxHeight) {
        // The scrolling text gets 30 less than the whole bubble: 290 inside a bubble of 320.
        content.scrollHeight = maxHeight - 30;
        mount(std::move(content), answerWidthLimit, maxHeight);
    } else {
        mount(std::move(content), answerWidthLimit, std::nullopt);
    }
    setIgnoresMouseEvents(false);
    if (text)
        timer_.expiresAt = now() + (seconds ? *seconds : BubbleTimer::answerSeconds(*text));
    else
        timer_.expiresAt.reset();
    showWindow();
}

void BubbleWindow::follow(Point headTop)
{
    if (!host_->isVisible())
        return;
    // Expiry is checked before any placing, so every caller, setKeepClear() included, may find the
    // bubble closed afterwards.
    if (timer_.expired(now())) {
        dismiss();
        return;
    }
    lastHead_ = headTop;
    const ScreenSpace space = ScreenSpace::current();
    const double w = host_->width(), h = host_->height();
    // Screen y grows upwards, so this is the bubble's bottom edge.
    double y = headTop.y + 4;
    const QScreen* screen = nullptr;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (space.toScreen(Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())})
                .contains(headTop)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    std::optional<Rect> visible;
    if (screen) {
        const QRect a = screen->availableGeometry();
        visible = space.toScreen(Rect{double(a.x()), double(a.y()), double(a.width()), double(a.height())});
        // Lowers the bubble when its top would leave the visible frame: with the frame's top at
        // 1000, a height of 120 and the head at 950, y becomes 880 instead of 954, and the bubble
        // overlaps the cat.
        y = std::min(y, visible->maxY() - h);
    }
    Point origin{headTop.x - w / 2, y};
    // Done after the clamp, so the overlap test sees the position the bubble would really take.
    if (keepClear_)
        origin = clearOf(Rect{origin.x, origin.y, w, h}, *keepClear_, visible);
    const Rect root = space.toRoot(Rect{origin.x, origin.y, w, h});
    // Rounding to whole pixels lets the comparison below drop moves too small to show.
    const QPoint at(int(std::lround(root.x)), int(std::lround(root.y)));
    if (at == placed_.value_or(host_->pos()))
        return;
    // Following a walking cat: straight to the server, as the cat's own
    // window, and once it is on screen without the server's echo of each move.
    WindowShaper& shaper = WindowShaper::current();
    if (shaper.configure(host_->winId(), QRect(at, host_->size()), false)) {
        placed_ = at;
        // Waits for exposure because Qt learns from the server's notices that the window is
        // mapped. If the request fails, quiet_ stays false and the next move tries again.
        if (!quiet_ && host_->windowHandle() && host_->windowHandle()->isExposed())
            quiet_ = shaper.tellMoves(host_->winId(), false);
        return;
    }
    host_->move(at);
}

void BubbleWindow::setKeepClear(const std::optional<Rect>& area)
{
    const auto same = [](const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // Callers may repeat the same area freely; only a real change re-places the bubble. Equal
    // has_value() results make both dereferences valid once `area` is set.
    if (area.has_value() == keepClear_.has_value() && (!area || same(*area, *keepClear_)))
        return;
    keepClear_ = area;
    if (lastHead_)
        follow(*lastHead_);
}

Point BubbleWindow::clearOf(const Rect& placed, const Rect& keep, const std::optional<Rect>& visible)
{
    if (!placed.intersects(keep))
        return placed.origin();
    constexpr double gap = 4;
    // A bubble at x 100 and 200 wide has its centre at 200; if `keep` spans 250 to 450, its centre
    // of 350 lies to the right, so the bubble goes left to 250 - 4 - 200 = 46.
    const double sideX = keep.midX() >= placed.midX() ? keep.minX() - gap - placed.width : keep.maxX() + gap;
    if (!visible || (sideX >= visible->minX() && sideX + placed.width <= visible->maxX()))
        return {sideX, placed.y};
    // In that example a visible frame starting at 60 rules out 46, so the bubble keeps its x and
    // is lifted to 4 above `keep`, if its top still fits.
    const double aboveY = keep.maxY() + gap;
    if (aboveY + placed.height <= visible->maxY())
        return {placed.x, aboveY};
    return {sideX, placed.y};
}

// Hides the host but leaves the view mounted, as the call may come from that view's own tap or
// choice handler. Calling it twice does no harm, which happens when a choice's action dismisses
// the bubble itself.
void BubbleWindow::dismiss()
{
    hasChoices_ = false;
    isTalking_ = false;
    timer_.expiresAt.reset();
    timer_.hovered = false;
    host_->hide();
}

bool BubbleWindow::isVisible() const
{
    return host_->isVisible();
}

Rect BubbleWindow::frame() const
{
    // Qt's position is used only until the first direct move; after that it may be stale.
    const QRect g(placed_.value_or(host_->pos()), host_->size());
    return ScreenSpace::current().toScreen(
        Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())});
}

WId BubbleWindow::windowId() const
{
    return host_->winId();
}

void BubbleWindow::hoverChanged(bool inside)
{
    timer_.hoverChanged(inside, now());
}

void BubbleWindow::setIgnoresMouseEvents(bool ignores)
{
    if (ignores == ignoresMouse_)
        return;
    ignoresMouse_ = ignores;
    WindowShaper::current().setClickThrough(host_->winId(), ignores);
}

void BubbleWindow::showWindow()
{
    if (!host_->isVisible()) {
        // Qt sees the window mapped through the server's notice.
        if (quiet_ && WindowShaper::current().tellMoves(host_->winId(), true))
            quiet_ = false;
        host_->show();
        // Sent again after every show, whether or not the flag changed, since
        // setIgnoresMouseEvents() would skip an unchanged value.
        WindowShaper::current().setClickThrough(host_->winId(), ignoresMouse_);
    }
    host_->raise();
}

bool BubbleWindow::reduceMotion() const
{
    // say() and talk() copy the result into the content, so a changed setting reaches the next
    // bubble, not the one on screen.
    return reduceMotion_.value_or(ReduceMotion::shared().on());
}

void BubbleWindow::raiseIfShown()
{
    if (host_->isVisible())
        host_->raise();
}
