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

    sheetchecks::checkSize(v, "width", out.width);
    sheetchecks::checkSize(v, "height", out.height);
    sheetchecks::checkFrames(v, "frames", out.frames, out.width, out.height);
    if (out.coats.empty())
        v.failAt("coats", "needs at least one coat");
    for (const auto& [name, palette] : out.coats)
        sheetchecks::checkPalette(v, "coats" + sheetchecks::keyPath(name), palette, "frames", out.frames);
}

void decodeInto(const Value& v, IconSheet::Crop& out)
{
    out.x = v.req<std::int64_t>("x");
    out.y = v.req<std::int64_t>("y");
    out.width = v.req<std::int64_t>("width");
    out.height = v.req<std::int64_t>("height");
    out.rows = v.req<std::int64_t>("rows");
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

void checkIconAgainstSheet(const IconSheet& icon, const SpriteSheet& sheet)
{
    // The icon image is width x height pixels cut from the frame; a crop that
    // leaves the frame would ask for pixels that do not exist.
    const auto& c = icon.crop;
    auto fail = [](const std::string& key, const std::string& problem) {
        throw strictjson::Error("crop." + key, problem);
    };
    if (c.x < 0)
        fail("x", "must not be negative");
    if (c.y < 0)
        fail("y", "must not be negative");
    if (c.width < 0)
        fail("width", "must not be negative");
    if (c.height < 0)
        fail("height", "must not be negative");
    if (c.x > sheet.width || c.width > sheet.width - c.x)
        fail("width", "crop reaches past the frame width " + std::to_string(sheet.width));
    if (c.y > sheet.height || c.height > sheet.height - c.y)
        fail("height", "crop reaches past the frame height " + std::to_string(sheet.height));
}
