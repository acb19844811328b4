#pragma once
// The few symbols of the Ask views, painted as strokes so they stay sharp at
// any scale: "xmark", "plus", "mic.fill", "stop.fill", "arrow.up",
// "doc.on.doc", "checkmark", "gearshape", "lock", "questionmark.circle",
// "circle", "largecircle.fill.circle". An unknown name paints nothing.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace Symbols {
// Paints `name` centred in `box`, about `size` pixels tall, with `weight`
// scaling the stroke (1 regular, 1.4 semibold, 1.8 bold and heavier).
void paint(QPainter& p, const QString& name, const QRectF& box, qreal size, const QColor& color, qreal weight = 1.4);
bool known(const QString& name);
} // namespace Symbols
