/*
 * Supplies two fixed bubble colours and a font derived from the application's own, sized in
 * pixels.
 */
#include "cat/BubbleLook.h"

#include <QGuiApplication>

namespace bubblelook {

QColor ink()
{
    return QColor::fromRgbF(0.23f, 0.16f, 0.13f);
}

QColor peachFill()
{
    return QColor::fromRgbF(0.99f, 0.78f, 0.62f);
}

QFont font(int points, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(points);
    f.setWeight(weight);
    return f;
}

} // namespace bubblelook
