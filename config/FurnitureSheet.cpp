/*
 * Decodes the furniture art and checks each item's size and frames as it is read. Palette coverage
 * is a separate call on the finished sheet, because it needs the palette and the items together.
 */
#include "config/FurnitureSheet.h"
#include "config/SheetChecks.h"

using strictjson::Value;

void decodeInto(const Value& v, FurnitureSheet::Item& out)
{
    out.width = v.req<std::int64_t>("width");
    out.height = v.req<std::int64_t>("height");
    out.frames = v.req<std::map<std::string, std::vector<std::string>>>("frames");
    sheetchecks::checkSize(v, "width", out.width);
    sheetchecks::checkSize(v, "height", out.height);
    sheetchecks::checkFrames(v, "frames", out.frames, out.width, out.height);
}

void decodeInto(const Value& v, FurnitureSheet& out)
{
    out.palette = v.req<Palette>("palette");
    out.items = v.req<std::map<std::string, FurnitureSheet::Item>>("items");
}

void checkFurniturePalette(const FurnitureSheet& sheet)
{
    // An empty object with an empty path serves only to report errors, so paths start at the top
    // level. It is a named local because the Value points to it.
    const nlohmann::json top = nlohmann::json::object();
    const Value root(top, "");
    for (const auto& [id, item] : sheet.items)
        sheetchecks::checkPalette(root, "palette", sheet.palette, "items" + sheetchecks::keyPath(id) + ".frames",
                                  item.frames);
}
