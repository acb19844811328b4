#pragma once
// The pill outline of the shared controls: a rectangle with fully rounded ends.
#include <QPainterPath>
#include <QRectF>

#include <algorithm>

inline QPainterPath capsule(const QRectF& r)
{
    QPainterPath path;
    const qreal radius = std::min(r.width(), r.height()) / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}
