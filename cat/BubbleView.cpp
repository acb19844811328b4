/*
 * Measures, lays out and paints the speech bubble: a rounded frame around thinking dots, a plain
 * line or a text view, with an optional row of capsule buttons below. The constructor picks one of
 * the three contents for the life of the view. sizeHint, heightForWidth and resizeEvent share
 * textHeight, contentWidthFor and the row measures, so the size asked for and the layout made from
 * it agree. Taps reach content_.onTap by two routes: the bubble's own mouse handlers, and an event
 * filter on the viewport of an answer's text.
 */
#include "cat/BubbleView.h"

#include "cat/CatView.h"
#include "config/L10n.h"
#include "config/look/Colors.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The desktop's sans-serif stands in for a rounded face; sizes are logical
// pixels, the unit of the bubble's measures.
QFont bubbleFont(int pixels, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

constexpr double outerPad = 4;
constexpr double stackSpacing = 8;
constexpr double rowSpacing = 6;
constexpr double cornerRadius = 14;
constexpr double outlineWidth = 2;

// Called twice for the same text, once for the document that is measured and once for the one on
// display. Both must get the same margin, font, wrapping and line spacing, or the measured height
// would not fit the text shown.
QTextDocument* makeDocument(const QString& text, bool answer, QObject* parent)
{
    auto* doc = new QTextDocument(parent);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(bubbleFont(answer ? 13 : 12, QFont::DemiBold));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(answer ? Qt::AlignLeading : Qt::AlignHCenter);
    doc->setDefaultTextOption(option);
    doc->setPlainText(text); // never markup: answers and names come from others
    if (answer) {
        QTextCursor all(doc);
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        // LineDistanceHeight adds 2 pixels between lines on top of their natural height, rather
        // than setting the height itself.
        spacing.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spacing);
    }
    return doc;
}

// Three monospaced bullets that count 1, 2, 3, 1, ... every 0.4 s. The count
// comes from the scheduled time of the latest tick, not from the clock at
// paint time: a late timer or an extra paint must neither repeat nor skip a step.
class ThinkingDots : public QWidget {
public:
    ThinkingDots(bool reduceMotion, QWidget* parent) : QWidget(parent), reduceMotion_(reduceMotion)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(L10n::t(QStringLiteral("ask.thinking")));
        setFont(dotsFont());
        timer_.setInterval(int(period));
        // With 1650 ms gone, (1650 + 200) / 400 gives tick 4; after a stall until 3900 ms it gives
        // 10. The max with ticks_ + 1 still moves one step on when the wall clock has been set
        // back.
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The tick nearest to now, so timer jitter is absorbed and a long
            // stall catches up instead of running behind.
            ticks_ = std::max(ticks_ + 1, (QDateTime::currentMSecsSinceEpoch() - start_ + period / 2) / period);
            update();
        });
    }

    static QFont dotsFont()
    {
        QFont f = bubbleFont(16, QFont::ExtraBold);
        f.setStyleHint(QFont::Monospace);
        f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        return f;
    }
    // Measured with all three bullets, the widest state, so the widget keeps its size while the
    // count changes.
    static QSize naturalSize()
    {
        const QFontMetricsF fm(dotsFont());
        return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("\u2022\u2022\u2022")))),
                     int(std::ceil(fm.height())));
    }

    // Turns the latest tick's time into 1, 2 or 3. For example, 1000 ms past the reference date is
    // step 2 and shows 3 bullets; 1200 ms is step 3, which wraps to 1. With reduced motion the
    // count stays at 3 and the timer is never started.
    int count() const
    {
        if (reduceMotion_)
            return 3;
        const qint64 at = start_ ? start_ + ticks_ * period : QDateTime::currentMSecsSinceEpoch();
        // Steps since 1 January 2001, the reference date of the animation.
        return int(((at - 978307200000LL) / period) % 3) + 1;
    }

protected:
    // Ticks only while shown: a dismissed bubble keeps its view until the next one.
    void showEvent(QShowEvent*) override
    {
        if (reduceMotion_)
            return;
        // Each showing begins a new timeline. Without the reset, the time spent hidden would be
        // counted as one long stall.
        start_ = QDateTime::currentMSecsSinceEpoch();
        ticks_ = 0;
        timer_.start();
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Colors::ink());
        const int n = count();
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   QString(n, QChar(0x2022)) + QString(3 - n, QLatin1Char(' ')));
    }

private:
    static constexpr qint64 period = 400; // ms
    bool reduceMotion_;
    QTimer timer_;
    qint64 start_ = 0; // when the timeline began; 0 before it is first shown
    qint64 ticks_ = 0;
};

} // namespace

// ---- BubbleButtonStyle ------------------------------------------------------

QFont BubbleButtonStyle::font()
{
    return bubbleFont(11, QFont::Bold);
}

// Adds 10 pixels on the left and right of the title and 4 above and below. Rounding up keeps a
// fractional text width from being cut.
QSize BubbleButtonStyle::sizeFor(const QString& title)
{
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(fm.horizontalAdvance(title) + 20)), int(std::ceil(fm.height() + 8)));
}

// The radius is half the shorter side, so the short ends become half circles: a 60 by 20 rectangle
// gets a radius of 10.
static QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void BubbleButtonStyle::paint(QPainter& painter, const QRectF& rect, const QString& title, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pixel pen, which is drawn centred on the path.
    const QRectF body = rect.adjusted(0.75, 0.75, -0.75, -0.75); // the outline stays inside
    QColor fill = Colors::peachFill();
    fill.setAlphaF(pressed ? 0.7f : 1.0f);
    painter.fillPath(capsule(body), fill);
    painter.setPen(QPen(Colors::ink(), 1.5));
    painter.drawPath(capsule(body));
    painter.setFont(font());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title); // no mnemonics, no markup
    painter.restore();
}

// Tests the capsule rather than the rectangle, so a press on a cut-off corner does not count as a
// press on the button. It uses the full rectangle, without the inset that paint applies.
bool BubbleButtonStyle::hit(const QRectF& rect, const QPointF& pos)
{
    return capsule(rect).contains(pos);
}

BubbleButton::BubbleButton(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

QSize BubbleButton::sizeHint() const
{
    return BubbleButtonStyle::sizeFor(text());
}

void BubbleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    BubbleButtonStyle::paint(p, QRectF(rect()), text(), isDown());
}

bool BubbleButton::hitButton(const QPoint& pos) const
{
    return BubbleButtonStyle::hit(QRectF(rect()), QPointF(pos));
}

// ---- BubbleLine -------------------------------------------------------------

BubbleLine::BubbleLine(const QString& text, const QFont& font, QWidget* parent) : QWidget(parent), text_(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignHCenter);
    // Paragraphs end where a plain-text document ends its blocks.
    QString paragraph;
    // Turns the text gathered so far into one layout and starts the next paragraph empty.
    const auto close = [&] {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        paragraphs_.push_back(std::move(layout));
        paragraph.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar ch = text.at(i);
        // Takes "\r\n" as a single break by skipping to the '\n'; otherwise "a\r\nb" would get an
        // empty paragraph in the middle.
        if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ch = text.at(++i);
        if (ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator)
            close();
        else
            paragraph += ch;
    }
    // The last paragraph has no break after it. This call also gives empty text one paragraph, so
    // the line still has a height.
    close();
}

BubbleLine::~BubbleLine() = default;

// Breaks the paragraphs into lines, stacks them from the top and returns the total height. A
// negative width means no wrapping. The line positions live in the shared layouts, so a call with
// another width replaces the earlier result; laidOutAt_ records which width is current and saves
// repeated work.
double BubbleLine::layout(double width)
{
    if (width == laidOutAt_)
        return height_;
    double y = 0;
    for (const auto& paragraph : paragraphs_) {
        paragraph->beginLayout();
        for (QTextLine line = paragraph->createLine(); line.isValid(); line = paragraph->createLine()) {
            // The largest int divided by 256 is 8388607 pixels: wider than real text, yet small
            // enough for the fixed-point numbers of Qt's text layout.
            line.setLineWidth(width < 0 ? std::numeric_limits<int>::max() / 256 : width);
            line.setPosition(QPointF(0, y));
            // A document gives each line its whole height, leading too, in whole pixels.
            y += std::ceil(line.ascent() + line.descent() + line.leading());
        }
        paragraph->endLayout();
    }
    laidOutAt_ = width;
    height_ = y;
    return y;
}

// Lays the text out without wrapping and takes the widest paragraph. naturalTextWidth counts only
// the text, not the huge line width it is set in. The layout is left unwrapped afterwards.
double BubbleLine::idealWidth()
{
    layout(-1);
    double widest = 0;
    for (const auto& paragraph : paragraphs_) {
        for (int i = 0; i < paragraph->lineCount(); ++i)
            widest = std::max(widest, double(paragraph->lineAt(i).naturalTextWidth()));
    }
    return widest;
}

double BubbleLine::heightFor(double width)
{
    // The lower limit matters because a very narrow bubble gives a negative content width, which
    // layout would read as a request not to wrap.
    return layout(std::max(width, 1.0));
}

void BubbleLine::paintEvent(QPaintEvent*)
{
    // Lays out again for the real width, as a call to idealWidth or heightFor may have left the
    // lines broken for another one.
    layout(std::max(double(width()), 1.0));
    QPainter p(this);
    p.setPen(Colors::ink());
    for (const auto& paragraph : paragraphs_)
        paragraph->draw(&p, QPointF(0, 0));
}

// ---- BubbleView -------------------------------------------------------------

BubbleView::BubbleView(Content content, QWidget* parent) : QWidget(parent), content_(std::move(content))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Thinking wins over any text. A line that is neither an answer nor given a scroll height gets
    // the light BubbleLine; the rest needs a text view. Exactly one of dots_, line_ and text_ is
    // set here, and later code tells the cases apart by these pointers.
    if (content_.thinking) {
        dots_ = new ThinkingDots(content_.reduceMotion, this);
    } else if (!content_.answer && !content_.scrollHeight) {
        line_ = new BubbleLine(content_.text, bubbleFont(12, QFont::DemiBold), this);
    } else {
        // A separate document for measuring, so that trying out widths in sizeHint does not rewrap
        // the text on display.
        measureDoc_ = makeDocument(content_.text, content_.answer, this);
        text_ = new QTextEdit(this);
        text_->setDocument(makeDocument(content_.text, content_.answer, text_));
        text_->setReadOnly(true);
        text_->setFrameShape(QFrame::NoFrame);
        text_->setFocusPolicy(Qt::NoFocus);
        text_->setContextMenuPolicy(Qt::NoContextMenu);
        text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text_->setVerticalScrollBarPolicy(content_.scrollHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        text_->viewport()->setAutoFillBackground(false);
        text_->setAutoFillBackground(false);
        QPalette pal = text_->palette();
        pal.setColor(QPalette::Text, Colors::ink());
        pal.setColor(QPalette::Base, Qt::transparent);
        text_->setPalette(pal);
        if (content_.answer) {
            // Selecting sets the X primary selection, so an answer can be pasted
            // with the middle button although the bubble never takes the keyboard.
            text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Mouse events over the text go to the viewport and not to the bubble's own handlers,
            // so taps there have to be picked up by a filter.
            text_->viewport()->installEventFilter(this);
            text_->setAccessibleName(content_.text);
        } else {
            text_->setTextInteractionFlags(Qt::NoTextInteraction);
            text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    for (const ChoiceVM& choice : content_.choices) {
        auto* button = new BubbleButton(choice.title, this);
        connect(button, &QAbstractButton::clicked, this, [action = choice.action] {
            if (action)
                action();
        });
        buttons_.append(button);
    }
}

BubbleView::~BubbleView() = default;

int BubbleView::dotCount() const
{
    // The cast holds because the constructor stores nothing but a ThinkingDots in dots_. Without
    // dots the count is 0.
    return dots_ ? static_cast<ThinkingDots*>(dots_)->count() : 0;
}

BubbleView::Metrics BubbleView::metrics() const
{
    return content_.answer ? Metrics{14, 11, 300} : Metrics{12, 9, 260};
}

// Spacing goes between buttons only: widths of 40 and 50 make a row of 96, and no buttons make 0.
double BubbleView::rowWidth() const
{
    double w = 0;
    for (const BubbleButton* b : buttons_)
        w += b->sizeHint().width();
    if (buttons_.size() > 1)
        w += rowSpacing * double(buttons_.size() - 1);
    return w;
}

double BubbleView::rowHeight() const
{
    int h = 0;
    for (const BubbleButton* b : buttons_)
        h = std::max(h, b->sizeHint().height());
    return h;
}

// Takes the outer padding from the widget width, caps the frame and then removes the inner
// padding. At a width of 300 and a maxFrame of 260, the frame would be 292 and is cut to 260
// before padX comes off twice. The result can be negative for tiny widths, so users of it set
// their own lower limit.
double BubbleView::contentWidthFor(int width) const
{
    const Metrics m = metrics();
    return std::min(double(width) - 2 * outerPad, m.maxFrame) - 2 * m.padX;
}

double BubbleView::textHeight(double contentWidth) const
{
    if (dots_)
        return ThinkingDots::naturalSize().height();
    // A given scroll height replaces the measured one, but never goes below 40 pixels.
    if (content_.scrollHeight)
        return std::max(*content_.scrollHeight, 40.0);
    if (line_)
        return std::ceil(line_->heightFor(contentWidth));
    measureDoc_->setTextWidth(std::max(contentWidth, 1.0));
    return std::ceil(measureDoc_->size().height());
}

QSize BubbleView::sizeHint() const
{
    const Metrics m = metrics();
    double natural;
    if (dots_) {
        natural = ThinkingDots::naturalSize().width();
    } else if (line_) {
        natural = std::ceil(line_->idealWidth());
    } else {
        // Drops the wrap width that an earlier textHeight call left in the document; the
        // heightForWidth call at the end sets a new one.
        measureDoc_->setTextWidth(-1);
        natural = std::ceil(measureDoc_->idealWidth());
    }
    // A row of buttons wider than the text widens the bubble, up to the same maxFrame limit.
    natural = std::max(natural, rowWidth());
    const double frame = std::min(natural + 2 * m.padX, m.maxFrame);
    const int width = int(std::ceil(frame + 2 * outerPad));
    return QSize(width, heightForWidth(width));
}

// Adds up the same parts that resizeEvent stacks: outer padding, inner padding, text, and the
// spacing and button row when there are buttons. A change to one of the two has to be made in the
// other.
int BubbleView::heightForWidth(int width) const
{
    const Metrics m = metrics();
    double h = textHeight(contentWidthFor(width));
    if (!buttons_.isEmpty())
        h += stackSpacing + rowHeight();
    return int(std::ceil(h + 2 * m.padY + 2 * outerPad));
}

// The 4 pixel margin leaves room for the half of the outline that falls outside the rectangle.
QRectF BubbleView::bubbleRect(QSizeF size)
{
    return QRectF(outerPad, outerPad, size.width() - 2 * outerPad, size.height() - 2 * outerPad);
}

// Places the content and then the buttons from top to bottom, with y as the running position. If
// the widget is wider than maxFrame allows, the text column stays at that limit.
void BubbleView::resizeEvent(QResizeEvent*)
{
    const Metrics m = metrics();
    const double frameWidth = std::min(double(width()) - 2 * outerPad, m.maxFrame);
    const double contentWidth = contentWidthFor(width());
    // A line is centred in the bubble, an answer starts at the leading edge.
    const double frameX = content_.answer ? outerPad : (width() - frameWidth) / 2;
    const double x = frameX + m.padX;
    double y = outerPad + m.padY;
    const double textH = textHeight(contentWidth);
    if (text_) {
        // toAlignedRect rounds outwards, so fractional positions do not shave pixels off the text.
        text_->setGeometry(QRectF(x, y, contentWidth, textH).toAlignedRect());
    } else if (line_) {
        line_->setGeometry(QRectF(x, y, contentWidth, textH).toAlignedRect());
    } else if (dots_) {
        const QSize s = ThinkingDots::naturalSize();
        const double dx = content_.answer ? x : x + (contentWidth - s.width()) / 2;
        dots_->setGeometry(int(std::round(dx)), int(std::round(y)), s.width(), s.height());
    }
    y += textH;
    if (!buttons_.isEmpty()) {
        y += stackSpacing;
        const double rowH = rowHeight();
        double bx = frameX + (frameWidth - rowWidth()) / 2;
        for (BubbleButton* b : buttons_) {
            const QSize s = b->sizeHint();
            // Buttons lower than the row are centred in its height.
            b->setGeometry(int(std::round(bx)), int(std::round(y + (rowH - s.height()) / 2)), s.width(), s.height());
            bx += s.width() + rowSpacing;
        }
    }
}

// Shared by paintEvent and shape, so the region follows the outline that is really painted.
void BubbleView::paintBubble(QPainter& p, QSizeF size)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(bubbleRect(size), cornerRadius, cornerRadius);
    p.fillPath(path, QColor::fromRgbF(1.00f, 0.98f, 0.94f));
    p.setPen(QPen(Colors::ink(), outlineWidth));
    p.drawPath(path);
}

void BubbleView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBubble(p, size());
}

QRegion BubbleView::shape(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&image);
        paintBubble(p, size);
    }
    // Half-covered edge pixels belong to the outline; fainter ones would show
    // as dark specks without a compositor.
    return opaqueRegion(image, 128);
}

void BubbleView::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    pressAt_ = e->position();
}

void BubbleView::mouseReleaseEvent(QMouseEvent* e)
{
    // A tap is a left press and release with little movement between them, measured as the sum of
    // both axes: with a drag distance of 10, moving 6 across and 5 down makes 11 and is no tap.
    const bool tap = pressed_ && e->button() == Qt::LeftButton
        && (e->position() - pressAt_).manhattanLength() < QApplication::startDragDistance();
    pressed_ = false;
    // Releases in the transparent margin do not count. The callback comes last, after pressed_ is
    // cleared, so no member is used once it has run.
    if (tap && bubbleRect(size()).contains(e->position()) && content_.onTap)
        content_.onTap();
}

bool BubbleView::eventFilter(QObject* watched, QEvent* event)
{
    // A click on an answer's text closes the bubble; a drag selects instead.
    if (text_ && watched == text_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            pressed_ = e->button() == Qt::LeftButton;
            // Global coordinates here, whereas mousePressEvent stores local ones in the same
            // field; the release below has to compare in the same system.
            pressAt_ = e->globalPosition();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            const bool tap = pressed_ && e->button() == Qt::LeftButton
                && (e->globalPosition() - pressAt_).manhattanLength() < QApplication::startDragDistance()
                && !text_->textCursor().hasSelection();
            pressed_ = false;
            // Runs the callback only after the viewport has finished with this release, since the
            // callback may take the bubble away. With this as the context object, the call is
            // dropped if the view is destroyed first, and onTap is tested again when it runs.
            if (tap && content_.onTap)
                QTimer::singleShot(0, this, [this] {
                    if (content_.onTap)
                        content_.onTap();
                });
        }
    }
    // The filter only watches: the text view still gets the event, which selecting by mouse
    // depends on.
    return QWidget::eventFilter(watched, event);
}

// Reports the pointer's arrival, and leaveEvent its departure, through the optional onHover
// callback; without one, both do nothing.
void BubbleView::enterEvent(QEnterEvent*)
{
    if (onHover)
        onHover(true);
}

void BubbleView::leaveEvent(QEvent*)
{
    if (onHover)
        onHover(false);
}
