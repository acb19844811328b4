/*
 * Turns check boxes into rows with a label on the left and a sliding switch at the right edge.
 * apply makes one style for a whole widget tree, and styleCheckBox gives each box that style, a
 * font, a size policy and its own accessibility interface. The static trackRect and knobRect are
 * the single source of the geometry, so painting and the indicator rectangle agree. The checked
 * state stays in the check box; the style keeps none.
 */
#include "config/look/SwitchStyle.h"

#include "config/look/Capsule.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {

// A switch row reads as a button with the value "on" or "off".
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Button)
    {
    }

    QCheckBox* box() const { return static_cast<QCheckBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return box()->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        // The text marks its shortcut letter with "&", which should not be read out: "&Sound"
        // becomes "Sound". A name set on the widget is used as it is.
        if (t == QAccessible::Name && box()->accessibleName().isEmpty())
            return QString(box()->text()).remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = box()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        // Both actions use click() rather than setChecked, so clicked is emitted as for a user's
        // click and a disabled box ignores them.
        if (name == pressAction() || name == toggleAction())
            box()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

} // namespace

SwitchStyle::SwitchStyle() = default;

SwitchStyle* SwitchStyle::apply(QWidget* root)
{
    auto* style = new SwitchStyle;
    // One style serves all the boxes, and setStyle does not take ownership, so the root keeps it
    // alive.
    style->setParent(root);
    // findChildren searches all descendants but not the root itself, so a root that is a check box
    // is handled here. Boxes added to the tree later need another call.
    if (auto* box = qobject_cast<QCheckBox*>(root))
        style->styleCheckBox(box);
    for (auto* box : root->findChildren<QCheckBox*>())
        style->styleCheckBox(box);
    return style;
}

void SwitchStyle::styleCheckBox(QCheckBox* box)
{
    box->setStyle(this);
    box->setFont(LookFont::regular(kLabelSize));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->updateGeometry();
    // Qt's own check-box interface would win any factory lookup, so register
    // the switch's interface for this object directly (the cache owns it and
    // drops it with the widget).
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(box);
    // A box styled a second time already has the switch's interface and keeps it. Otherwise the
    // old one is removed first, because the cache holds one interface per object.
    if (!dynamic_cast<SwitchAccessible*>(existing)) {
        if (existing)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::registerAccessibleInterface(new SwitchAccessible(box));
    }
}

QRectF SwitchStyle::trackRect(const QRect& row)
{
    const QRectF r(row);
    // In QRectF, right() is the true edge, x + width, so the track ends flush with the row.
    // QRect's right() would be one pixel less.
    return QRectF(r.right() - kTrackWidth, r.top() + (r.height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
}

QRectF SwitchStyle::knobRect(const QRect& row, bool on)
{
    const QRectF track = trackRect(row);
    // The knob keeps the same padding from whichever end it rests at.
    const qreal x = on ? track.right() - kKnobPadding - kKnob : track.left() + kKnobPadding;
    return QRectF(x, track.top() + kKnobPadding, kKnob, kKnob);
}

void SwitchStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_CheckBox || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The state comes from the option, not the widget, so drawing also works when no widget is
    // given.
    const bool on = option->state & State_On;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (!(option->state & State_Enabled))
        painter->setOpacity(kDisabledOpacity);

    const QRectF track = trackRect(option->rect);
    // Half the outline's width, which keeps the stroke inside the track.
    const qreal ti = kTrackOutline / 2;
    const QPainterPath trackPath = capsule(track.adjusted(ti, ti, -ti, -ti));
    painter->fillPath(trackPath, on ? Colors::peach() : QColor::fromRgbF(float(kOffGrey), float(kOffGrey), float(kOffGrey)));
    QColor trackLine = Colors::ink();
    trackLine.setAlphaF(float(kTrackOutlineOpacity));
    painter->strokePath(trackPath, QPen(trackLine, kTrackOutline));

    const QRectF knob = knobRect(option->rect, on);
    // The knob is filled to its full size first and its ring stroked inside afterwards, so the
    // translucent ring blends with white and not with the track's colour.
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(knob);
    QColor knobLine = Colors::ink();
    knobLine.setAlphaF(float(kKnobOutlineOpacity));
    const qreal ki = kKnobOutline / 2;
    painter->setPen(QPen(knobLine, kKnobOutline));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(knob.adjusted(ki, ki, -ki, -ki));

    QRect label = option->rect;
    // QRect's right edge is inclusive, hence the final 1: with the track at 200 and gaps adding up
    // to 20, the label ends at 179 and pixels 180 to 199 stay free.
    label.setRight(int(track.left()) - 2 * kSpacing - kMinGap - 1);
    painter->setPen(Colors::ink());
    painter->setFont(widget ? widget->font() : LookFont::regular(kLabelSize));
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

QSize SwitchStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                    const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_CheckBox || !button)
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    const QFontMetrics fm = widget ? widget->fontMetrics() : QFontMetrics(LookFont::regular(kLabelSize));
    const QSize text = fm.size(Qt::TextShowMnemonic, button->text);
    // Reserves the same gaps that drawControl leaves before the track, so a row at its hinted
    // width has room for the label unwrapped.
    return QSize(text.width() + 2 * kSpacing + kMinGap + int(kTrackWidth),
                 std::max({kMinHeight, text.height(), int(kTrackHeight)}));
}

QRect SwitchStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // QCheckBox tests clicks against the click rectangle, so returning the full row lets a press
    // on the label or the empty middle toggle the switch.
    switch (element) {
    case SE_CheckBoxClickRect:
    case SE_CheckBoxFocusRect:
    case SE_CheckBoxContents:
        // The whole row is the button.
        return option->rect;
    case SE_CheckBoxIndicator:
        // Rounds outward to whole pixels, so no part of a track at a fractional position falls
        // outside.
        return trackRect(option->rect).toAlignedRect();
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}
