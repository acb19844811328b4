#pragma once
// Limits shared by the cat and furniture sheets: sizes the renderer can
// allocate, frames that fit them, palettes that colour every pixel.
#include "config/Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sheetchecks {

// Largest frame side accepted; far above any sprite, far below what would
// overflow an image allocation.
constexpr std::int64_t maxSide = 1024;

// ["name"] as it appears in error paths.
std::string keyPath(const std::string& key);

void checkSize(const strictjson::Value& v, const std::string& key, std::int64_t size);

// No frame has more than `height` rows, no row more than `width` characters.
void checkFrames(const strictjson::Value& v, const std::string& key,
                 const std::map<std::string, std::vector<std::string>>& frames, std::int64_t width,
                 std::int64_t height);

// `palette` gives a colour to every character other than "." in `frames`.
void checkPalette(const strictjson::Value& v, const std::string& paletteKey,
                  const std::map<std::string, std::string>& palette, const std::string& framesKey,
                  const std::map<std::string, std::vector<std::string>>& frames);

} // namespace sheetchecks
