/*
 * Reads the sprite sheet and icon descriptions from parsed JSON into plain structs. Each overload
 * fills its fields first, and those with rules then check the values, naming the offending key
 * through failAt. How palettes fit the characters in the frames is not checked while decoding;
 * checkCoatsAgainstFrames does that separately on a finished sheet.
 */
#include "config/SpriteSheet.h"
#include "config/SheetChecks.h"

using strictjson::Value;

void decodeInto(const Value& v, SpriteSheet::Animation& out)
{
    out.frames = v.req<std::vector<std::string>>("frames");
    out.fps = v.req<double>("fps");
    out.loop = v.req<bool>("loop");
    // The shown entry is an index modulo the entry count.
    if (out.frames.empty())
        v.failAt("frames", "needs at least one frame");
    // Zero is accepted, so code that divides by fps has to handle it.
    if (out.fps < 0)
        v.failAt("fps", "must not be negative");
}

void decodeInto(const Value& v, SpriteSheet& out)
{
    out.width = v.req<std::int64_t>("width");
    out.height = v.req<std::int64_t>("height");
    out.frames = v.req<std::map<std::string, std::vector<std::string>>>("frames");
    out.animations = v.req<std::map<std::string, SpriteSheet::Animation>>("animations");
    out.coats = v.req<std::map<std::string, Palette>>("coats");

    // Both sides are checked before the frames, because checkFrames is handed them as its
    // measures.
    sheetchecks::checkSize(v, "width", out.width);
    sheetchecks::checkSize(v, "height", out.height);
    sheetchecks::checkFrames(v, "frames", out.frames, out.width, out.height);
    if (out.coats.empty())
        v.failAt("coats", "needs at least one coat");
}

void decodeInto(const Value& v, IconSheet::Crop& out)
{
    out.x = v.req<std::int64_t>("x");
    out.y = v.req<std::int64_t>("y");
    out.width = v.req<std::int64_t>("width");
    out.height = v.req<std::int64_t>("height");
    out.rows = v.req<std::int64_t>("rows");
    // The icon image is 3 x width by 3 x height pixels; offsets beyond the
    // largest frame show nothing and only risk overflowing x + column.
    auto within = [&](const char* key, std::int64_t value, std::int64_t low, std::int64_t high) {
        // Both ends are allowed: an x of -1024 or 1024 passes, while -1025 fails.
        if (value < low || value > high)
            v.failAt(key, "must be from " + std::to_string(low) + " to " + std::to_string(high) + ", got "
                              + std::to_string(value));
    };
    // A negative offset starts the crop left of or above the frame. Sizes may be zero but not
    // negative.
    within("x", out.x, -sheetchecks::maxSide, sheetchecks::maxSide);
    within("y", out.y, -sheetchecks::maxSide, sheetchecks::maxSide);
    within("width", out.width, 0, sheetchecks::maxSide);
    within("height", out.height, 0, sheetchecks::maxSide);
}

void decodeInto(const Value& v, IconSheet::Seq& out)
{
    out.fps = v.req<double>("fps");
    out.frames = v.req<std::vector<std::string>>("frames");
    if (out.fps < 0)
        v.failAt("fps", "must not be negative");
}

void decodeInto(const Value& v, IconSheet& out)
{
    out.coat = v.req<std::string>("coat");
    out.crop = v.req<IconSheet::Crop>("crop");
    out.awake = v.req<IconSheet::Seq>("awake");
    out.sleep = v.req<IconSheet::Seq>("sleep");
}

void checkCoatsAgainstFrames(const SpriteSheet& sheet)
{
    // The sheet is already decoded, so an empty object serves as the root for reporting, and the
    // path of each coat is spelled out by hand.
    const nlohmann::json top = nlohmann::json::object();
    const Value root(top, "");
    for (const auto& [name, palette] : sheet.coats)
        sheetchecks::checkPalette(root, "coats" + sheetchecks::keyPath(name), palette, "frames", sheet.frames);
}
