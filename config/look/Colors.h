#pragma once
// The four colours of the shared look: dark brown ink on cream and peach.
#include <QColor>

namespace Colors {

// The colour with another opacity.
inline QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Text and outlines of every shared control.
inline const QColor& ink()
{
    static const QColor c = QColor::fromRgbF(0.23f, 0.16f, 0.13f);
    return c;
}

// The track of a switch that is on; accents of the cat house.
inline const QColor& peach()
{
    static const QColor c = QColor::fromRgbF(0.95f, 0.55f, 0.35f);
    return c;
}

// Filled pills, the selected segment of a choice bar, highlighted rows.
inline const QColor& peachFill()
{
    static const QColor c = QColor::fromRgbF(0.99f, 0.78f, 0.62f);
    return c;
}

// The background of the cat-house window.
inline const QColor& cream()
{
    static const QColor c = QColor::fromRgbF(1.00f, 0.97f, 0.92f);
    return c;
}

} // namespace Colors
