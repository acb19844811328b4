/*
 * Builds a row of buttons from a list of titles and keeps at most one of them selected. The bar
 * owns the selected index, and the segments hold a copy of it as a flag that they paint and report
 * to assistive technology. A click, from the mouse, the keyboard or an accessibility action, goes
 * to setSelection, which updates the flags and then emits the signal. New titles replace all
 * segments, while the index stays as it was.
 */
#include "config/look/ChoiceBar.h"

#include "config/look/Colors.h"
#include "config/look/LookFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace {

// Each segment is a button that reports whether it is the selected one.
class ChoiceSegmentAccessible : public QAccessibleWidget {
public:
    explicit ChoiceSegmentAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Button)
    {
    }

    ChoiceSegment* segment() const { return static_cast<ChoiceSegment*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget wins; the title is the fallback.
        if (t == QAccessible::Name && segment()->accessibleName().isEmpty())
            return segment()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = segment()->isSelected();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // Pressing goes through click(), so it takes the same path to setSelection as a mouse
        // click.
        if (name == pressAction())
            segment()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* segmentFactory(const QString& className, QObject* object)
{
    // Qt asks with the class names of an object in turn; null means "not mine" and lets it go on
    // to other factories.
    if (className == QLatin1String("ChoiceSegment") && object && object->isWidgetType())
        return new ChoiceSegmentAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    // The initializer of a local static runs once, so later bars do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(segmentFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// ---- ChoiceSegment ----

ChoiceSegment::ChoiceSegment(const QString& title, qreal size, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFont(LookFont::bold(size));
    // Tab reaches a segment, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
}

void ChoiceSegment::setSelected(bool selected)
{
    // The bar calls this on all its segments. Going from 0 to 2 among three, segment 1 stops here
    // and neither repaints nor notifies.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
    if (QAccessible::isActive()) {
        // The event's flags say which states changed, not their new values; a reader gets the
        // value from state().
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QRectF ChoiceSegment::shapeRect() const
{
    // A pen straddles its path, so the shape moves in by half the outline: 1 when selected, 0.75
    // otherwise. Without this the outer half would be clipped at the widget's edge.
    const qreal inset = (selected_ ? ChoiceBar::kSelectedOutline : ChoiceBar::kOutline) / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void ChoiceSegment::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(shapeRect(), ChoiceBar::kRadius, ChoiceBar::kRadius);
    p.fillPath(path, selected_ ? Colors::peachFill() : QColor(Qt::white));
    if (selected_) {
        p.strokePath(path, QPen(Colors::ink(), ChoiceBar::kSelectedOutline));
    } else {
        QColor faint = Colors::ink();
        faint.setAlphaF(float(ChoiceBar::kOutlineOpacity));
        p.strokePath(path, QPen(faint, ChoiceBar::kOutline));
    }
    p.setPen(Colors::ink());
    p.setFont(font());
    const QRect textRect = rect().adjusted(6, 0, -6, 0);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

bool ChoiceSegment::hitButton(const QPoint& pos) const
{
    // Uses the full rectangle, not shapeRect, so the clickable area does not change with the
    // selection. Clicks in the cut-off corners miss.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ChoiceBar::kRadius, ChoiceBar::kRadius);
    return path.contains(QPointF(pos));
}

// ---- ChoiceBar ----

ChoiceBar::ChoiceBar(const QStringList& titles, int selection, qreal size, qreal height, QWidget* parent)
    : QWidget(parent)
    , selection_(selection)
    , size_(size)
    , height_(height)
{
    installAccessibleFactory();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because rebuild reads the selection and the font size.
    setTitles(titles);
}

void ChoiceBar::setTitles(const QStringList& titles)
{
    titles_ = titles;
    rebuild();
}

void ChoiceBar::setSelection(int index)
{
    if (selection_ == index)
        return;
    // Stored before the signal goes out, so a slot that reads selection() gets the new index. An
    // index outside the titles clears all flags and is still announced.
    selection_ = index;
    for (int i = 0; i < segments_.size(); ++i)
        segments_[i]->setSelected(i == selection_);
    emit selectionChanged(index);
}

QList<QAbstractButton*> ChoiceBar::segments() const
{
    QList<QAbstractButton*> list;
    for (auto* s : segments_)
        list.append(s);
    return list;
}

void ChoiceBar::rebuild()
{
    qDeleteAll(segments_);
    segments_.clear();
    for (int i = 0; i < titles_.size(); ++i) {
        auto* segment = new ChoiceSegment(titles_[i], size_, this);
        segment->setSelected(i == selection_);
        // Captures the position, not the title. It stays right because the segments are replaced
        // whenever the titles are.
        connect(segment, &QAbstractButton::clicked, this, [this, i] { setSelection(i); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        segment->show();
        segments_.append(segment);
    }
    // New titles need not change the bar's size, so no resize event can be relied on to place the
    // new segments.
    layoutSegments();
    updateGeometry();
}

int ChoiceBar::rowHeight() const
{
    if (titles_.isEmpty())
        return 0;
    const QFontMetrics fm(LookFont::bold(size_));
    // The font can raise the row above the requested height, leaving 4 pixels beyond the text.
    return std::max(qCeil(height_), fm.height() + 4);
}

void ChoiceBar::layoutSegments()
{
    const int n = int(segments_.size());
    if (n == 0)
        return;
    // Equal shares of the width; the pixels left over go one each to the first segments.
    const int available = std::max(0, width() - kSpacing * (n - 1));
    // With three segments in 320 pixels, 304 remain after two gaps of 8. The base is 101 with 1
    // left over, so the widths are 102, 101 and 101, starting at 0, 110 and 219 and ending exactly
    // at 320.
    const int base = available / n;
    int extra = available % n;
    const int h = std::min(rowHeight(), height());
    const int y = (height() - h) / 2;
    int x = 0;
    for (auto* segment : segments_) {
        const int w = base + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
        segment->setGeometry(x, y, w, h);
        x += w + kSpacing;
    }
}

void ChoiceBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSegments();
}

QSize ChoiceBar::sizeHint() const
{
    if (titles_.isEmpty())
        return QSize(0, 0);
    const QFontMetrics fm(LookFont::bold(size_));
    int widest = 0;
    for (const auto& t : titles_)
        widest = std::max(widest, fm.horizontalAdvance(t));
    const int n = int(titles_.size());
    // Segments share one width, so the widest title sets it for all: a widest title of 40 among
    // three gives 3 * 64 + 2 * 8 = 208.
    return QSize(n * (widest + 24) + (n - 1) * kSpacing, rowHeight());
}

QSize ChoiceBar::minimumSizeHint() const
{
    if (titles_.isEmpty())
        return QSize(0, 0);
    const int n = int(titles_.size());
    // Ignores the title widths, since a squeezed segment elides its text. Three segments may
    // shrink to 3 * 24 + 16 = 88.
    return QSize(n * 24 + (n - 1) * kSpacing, rowHeight());
}
