#pragma once
// The label type of the shared controls. Sizes are in logical pixels, the unit
// the controls' measures are given in, so type and shapes scale together.
#include <QFont>

namespace LookFont {

QFont bold(qreal pixelSize);
QFont regular(qreal pixelSize);
QFont weighted(qreal pixelSize, QFont::Weight weight);

} // namespace LookFont
