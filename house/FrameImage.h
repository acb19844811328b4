#pragma once
// Draws the 1080×1080 picture card: frame bands, the art area with one sleeping
// cat or two sitting cats facing each other, and the five text lines.
#include "config/SpriteSheet.h"
#include "house/FrameShare.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

class SpriteRenderer;

namespace FrameImage {

constexpr int kSize = 1080;

// The card family: one installed face with Hangul and Kana.
QString fontFamily();

// The card as an image; null when a frame does not render or no palette is given.
QImage render(const std::vector<Palette>& palettes, const FrameLines& lines, SpriteRenderer* renderer = nullptr);
// The card encoded as PNG, or nothing.
std::optional<QByteArray> png(const std::vector<Palette>& palettes, const FrameLines& lines,
                              SpriteRenderer* renderer = nullptr);

} // namespace FrameImage
