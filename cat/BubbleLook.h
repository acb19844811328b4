#pragma once
// Colours and type of the speech bubble.
#include <QColor>
#include <QFont>

namespace bubblelook {

QColor ink();
QColor peachFill();
// The interface font at a size in points (one point is one logical pixel, as
// everywhere in the program's layout), with the given weight.
QFont font(int points, QFont::Weight weight);

} // namespace bubblelook
