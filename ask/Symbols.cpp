/*
 * Paints small symbols from lines, arcs and rounded shapes with QPainter, chosen by name. paint()
 * fits a square of side `size` around the centre of the box, places most points as fractions of
 * that square, and runs the branch whose name matches. known() answers from a list of its own, so
 * a new symbol needs both an entry there and a branch in paint().
 */
#include "ask/Symbols.h"

#include <QPainterPath>

namespace Symbols {

bool known(const QString& n)
{
    // Built once, on the first call. The comparison is exact and case sensitive.
    static const QStringList names{"xmark", "plus", "mic.fill", "stop.fill", "arrow.up", "doc.on.doc", "checkmark",
                                   "gearshape", "lock", "questionmark.circle", "circle", "largecircle.fill.circle"};
    return names.contains(n);
}

void paint(QPainter& p, const QString& n, const QRectF& box, qreal size, const QColor& color, qreal weight)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 2; // half extent of the symbol
    const QPointF c = box.center();
    // The square depends on `size` alone, and nothing clips to `box`, so a size larger than the
    // box paints past its edges.
    const QRectF r(c.x() - s, c.y() - s, 2 * s, 2 * s);
    // The stroke grows with size and weight but stays at least 1 px: size 14 at weight 1.8 gives
    // 2.77 px.
    QPen pen(color, std::max<qreal>(1.0, size * 0.11 * weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto at = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
    if (n == QLatin1String("xmark")) {
        p.drawLine(at(0.18, 0.18), at(0.82, 0.82));
        p.drawLine(at(0.82, 0.18), at(0.18, 0.82));
    } else if (n == QLatin1String("plus")) {
        p.drawLine(at(0.5, 0.1), at(0.5, 0.9));
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
    } else if (n == QLatin1String("mic.fill")) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(at(0.34, 0.02), at(0.66, 0.6)), s * 0.32, s * 0.32);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock, so
        // this is the lower half of the ellipse.
        p.drawArc(QRectF(at(0.18, 0.22), at(0.82, 0.76)), 180 * 16, 180 * 16);
        p.drawLine(at(0.5, 0.76), at(0.5, 0.96));
    } else if (n == QLatin1String("stop.fill")) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(at(0.15, 0.15), at(0.85, 0.85)), s * 0.18, s * 0.18);
    } else if (n == QLatin1String("arrow.up")) {
        p.drawLine(at(0.5, 0.1), at(0.5, 0.92));
        p.drawLine(at(0.16, 0.44), at(0.5, 0.1));
        p.drawLine(at(0.84, 0.44), at(0.5, 0.1));
    } else if (n == QLatin1String("doc.on.doc")) {
        p.drawRoundedRect(QRectF(at(0.08, 0.22), at(0.66, 0.96)), s * 0.15, s * 0.15);
        // The back page is left open where the front page covers it: the line starts on the front
        // page's top edge and ends on its right edge.
        p.drawPolyline(QPolygonF{at(0.32, 0.22), at(0.32, 0.04), at(0.92, 0.04), at(0.92, 0.74), at(0.66, 0.74)});
    } else if (n == QLatin1String("checkmark")) {
        p.drawPolyline(QPolygonF{at(0.1, 0.55), at(0.38, 0.84), at(0.9, 0.16)});
    } else if (n == QLatin1String("gearshape")) {
        for (int i = 0; i < 8; ++i) {
            // Saved for each tooth, so that the rotations do not add up.
            p.save();
            p.translate(c);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -s * 0.62), QPointF(0, -s * 0.95));
            p.restore();
        }
        p.drawEllipse(c, s * 0.62, s * 0.62);
        p.drawEllipse(c, s * 0.22, s * 0.22);
    } else if (n == QLatin1String("lock")) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(at(0.14, 0.44), at(0.86, 0.96)), s * 0.12, s * 0.12);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(at(0.28, 0.06), at(0.72, 0.7)), 0, 180 * 16);
        // The arc's ends lie at 0.38, half way down its rectangle; these lines carry them into the
        // body, which begins at 0.44.
        p.drawLine(at(0.28, 0.38), at(0.28, 0.46));
        p.drawLine(at(0.72, 0.38), at(0.72, 0.46));
    } else if (n == QLatin1String("questionmark.circle")) {
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        QFont f = p.font();
        f.setPixelSize(int(size * 0.68));
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    } else if (n == QLatin1String("circle")) {
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    } else if (n == QLatin1String("largecircle.fill.circle")) {
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, s * 0.5, s * 0.5);
    }
    p.restore();
}

} // namespace Symbols
