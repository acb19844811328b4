#include "config/look/LookFont.h"

#include <QGuiApplication>

namespace {

QFont make(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    // No rounded face ships everywhere; the desktop's sans-serif at the same
    // size and weight keeps the proportions.
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

} // namespace

QFont LookFont::bold(qreal pixelSize)
{
    return make(pixelSize, QFont::Bold);
}

QFont LookFont::regular(qreal pixelSize)
{
    return make(pixelSize, QFont::Normal);
}

QFont LookFont::weighted(qreal pixelSize, QFont::Weight weight)
{
    return make(pixelSize, weight);
}
