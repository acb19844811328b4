/*
 * Decodes the skin catalogue and the furniture inside it, with one decodeInto per record type; req
 * and opt call the overload of the nested type, so decoding the top record pulls in the rest.
 * checkSkinsAgainstSheet is a separate step that no decoder here calls.
 */
#include "config/SkinCatalog.h"
#include "config/SheetChecks.h"

using strictjson::Value;

void decodeInto(const Value& v, FurnitureCatalog::Item& out)
{
    out.id = v.req<std::string>("id");
    out.use = v.req<std::string>("use");
    out.name = v.req<std::map<std::string, std::string>>("name");
}

void decodeInto(const Value& v, FurnitureCatalog& out)
{
    out.items = v.req<std::vector<FurnitureCatalog::Item>>("items");
}

void decodeInto(const Value& v, SkinCatalog::Skin::Unlock& out)
{
    out.type = v.req<std::string>("type");
    out.value = v.req<std::int64_t>("value");
}

void decodeInto(const Value& v, SkinCatalog::Skin& out)
{
    out.id = v.req<std::string>("id");
    out.tier = v.req<std::string>("tier");
    out.name = v.req<std::map<std::string, std::string>>("name");
    out.unlock = v.opt<SkinCatalog::Skin::Unlock>("unlock");
    out.palette = v.req<Palette>("palette");
}

void decodeInto(const Value& v, SkinCatalog& out)
{
    out.skins = v.req<std::vector<SkinCatalog::Skin>>("skins");
    // A null counts as absent here, but a furniture object that is present must have "items".
    out.furniture = v.opt<FurnitureCatalog>("furniture", FurnitureCatalog{});
}

void checkSkinsAgainstSheet(const SkinCatalog& skins, const SpriteSheet& sheet)
{
    // The skins are already decoded, so an empty object serves as the base for error paths. It
    // must outlive root, which keeps a pointer to it.
    const nlohmann::json top = nlohmann::json::object();
    const Value root(top, "");
    for (std::size_t i = 0; i < skins.skins.size(); ++i)
        sheetchecks::checkPalette(root, "skins[" + std::to_string(i) + "].palette", skins.skins[i].palette,
                                  "sprites/cat.json frames", sheet.frames);
}
