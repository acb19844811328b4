#pragma once
// Turns the furniture sheet's frames into images, one image pixel per sprite
// pixel (callers scale them up with nearest-neighbour sampling), and keeps
// every image it makes for the life of the process. Main thread only.
#include "config/FurnitureSheet.h"

#include <QImage>
#include <QString>

namespace FurnitureRenderer {

// The item's frame from the shipped sheet, cached under "id/frame". A frame
// the item lacks falls back to "idle"; a null image when the item is not in
// the sheet or has neither frame (nothing is cached then).
QImage image(const QString& id, const QString& frame);

// The same drawing from any sheet, uncached: width by height pixels, RGBA with
// alpha 255 where the palette colours a character, transparent elsewhere.
// Characters beyond the width and rows beyond the height are not drawn.
QImage render(const FurnitureSheet& sheet, const QString& id, const QString& frame);

// Images made so far (tests).
std::size_t cacheSize();

} // namespace FurnitureRenderer
