/*
 * Draws and measures push buttons as capsules and hands other elements to the base style. One
 * object plays two parts for its button: it is the style that paints it and the event filter that
 * drops presses outside the outline. apply connects both and sets the font, which measuring and
 * painting then read back from the widget, so the two agree.
 */
#include "config/look/PillButtonStyle.h"

#include "config/look/Capsule.h"
#include "config/look/Colors.h"
#include "config/look/LookFont.h"

#include <QAbstractButton>
#include <QtMath>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

PillButtonStyle::PillButtonStyle(bool filled, qreal size)
    : filled_(filled)
    , size_(size)
{
}

PillButtonStyle* PillButtonStyle::apply(QAbstractButton* button, bool filled, qreal size)
{
    auto* style = new PillButtonStyle(filled, size);
    // setStyle does not take ownership; as a child, the style is deleted along with the button.
    style->setParent(button);
    button->setStyle(style);
    button->setFont(LookFont::bold(size));
    button->installEventFilter(style);
    button->updateGeometry();
    return style;
}

void PillButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Taking over CE_PushButton replaces the base style's bevel, label and focus frame together.
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Disabled is tested first, so it wins over pressed. The opacity applies to the fill, outline
    // and label alike.
    if (!(option->state & State_Enabled))
        painter->setOpacity(kDisabledOpacity);
    else if (option->state & State_Sunken)
        painter->setOpacity(kPressedOpacity);

    // The outline stays inside the widget: inset by half its width.
    const QRectF shape = QRectF(option->rect).adjusted(kOutline / 2, kOutline / 2, -kOutline / 2, -kOutline / 2);
    const QPainterPath path = capsule(shape);
    painter->fillPath(path, filled_ ? Colors::peachFill() : QColor(Qt::white));
    painter->strokePath(path, QPen(Colors::ink(), kOutline));

    painter->setPen(Colors::ink());
    painter->setFont(widget ? widget->font() : LookFont::bold(size_));
    const QRect textRect = option->rect.adjusted(int(kPadding), 0, -int(kPadding), 0);
    // Fractional metrics, as the size hint uses, so a label that got its full width is never cut.
    const QString text = QFontMetricsF(painter->font()).elidedText(button->text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter->restore();
}

QSize PillButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                        const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button)
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    const QFontMetricsF fm(widget ? widget->font() : LookFont::bold(size_));
    // The text width is rounded up before the padding is added: 40.3 becomes 41 + 28 = 69.
    const int w = qCeil(fm.horizontalAdvance(button->text)) + 2 * int(kPadding);
    const int h = std::max(int(kMinHeight), qCeil(fm.height()));
    // Never narrower than tall, so a tiny label gives a circle: 3.2 becomes 4 + 28 = 32, raised to
    // 34 at the minimum height.
    return QSize(std::max(w, h), h);
}

bool PillButtonStyle::eventFilter(QObject* watched, QEvent* event)
{
    // Only the capsule takes taps, not the corners around it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Returning true swallows the press, so the button never goes down and the release
            // that follows clicks nothing.
            if (!capsule(QRectF(w->rect())).contains(me->position()))
                return true;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}
