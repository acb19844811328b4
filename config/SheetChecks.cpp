/*
 * Checks decoded sprite data and reports the first violation through Value::failAt, with a path
 * that leads to the offending member. The sizes, frames and palettes arrive already decoded; the
 * Value passed along serves only to raise the error.
 */
#include "config/SheetChecks.h"

namespace sheetchecks {

// dump adds the quotes and escapes, so the name idle gives ["idle"], the form the map decoder in
// Json.h uses in its paths.
std::string keyPath(const std::string& key)
{
    return "[" + nlohmann::json(key).dump() + "]";
}

void checkSize(const strictjson::Value& v, const std::string& key, std::int64_t size)
{
    if (size < 1 || size > maxSide)
        v.failAt(key, "must be from 1 to " + std::to_string(maxSide) + ", got " + std::to_string(size));
}

// Only upper limits are tested: short rows and missing rows pass.
void checkFrames(const strictjson::Value& v, const std::string& key,
                 const std::map<std::string, std::vector<std::string>>& frames, std::int64_t width,
                 std::int64_t height)
{
    for (const auto& [name, rows] : frames) {
        const std::string path = key + keyPath(name);
        if (static_cast<std::int64_t>(rows.size()) > height)
            v.failAt(path, std::to_string(rows.size()) + " rows, more than the height " + std::to_string(height));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Counts code points, since a character outside ASCII takes several bytes.
            const auto n = static_cast<std::int64_t>(strictjson::characters(rows[r]).size());
            if (n > width)
                v.failAt(path + "[" + std::to_string(r) + "]",
                         std::to_string(n) + " characters, more than the width " + std::to_string(width));
        }
    }
}

// The error path points at the palette, while the frame that uses the character is named in the
// problem text.
void checkPalette(const strictjson::Value& v, const std::string& paletteKey,
                  const std::map<std::string, std::string>& palette, const std::string& framesKey,
                  const std::map<std::string, std::vector<std::string>>& frames)
{
    for (const auto& [name, rows] : frames) {
        for (const auto& row : rows) {
            for (const auto& ch : strictjson::characters(row)) {
                if (ch != "." && !palette.contains(ch))
                    v.failAt(paletteKey, "no colour for " + nlohmann::json(ch).dump() + " used by " + framesKey
                                             + keyPath(name));
            }
        }
    }
}

} // namespace sheetchecks
