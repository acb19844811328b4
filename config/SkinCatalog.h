#pragma once
// The wardrobe's catalogue ("skins.json") and the furniture catalogue inside it.
#include "config/Json.h"
#include "config/SpriteSheet.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct FurnitureCatalog {
    struct Item {
        std::string id;
        std::string use; // "rest", "hide", anything else is a litter box
        std::map<std::string, std::string> name; // language code to text
    };

    std::vector<Item> items; // catalogue order
};

struct SkinCatalog {
    struct Skin {
        struct Unlock {
            std::string type; // "lives" is the only meaningful kind
            std::int64_t value = 0;
        };

        std::string id;
        std::string tier; // accepted, not used
        std::map<std::string, std::string> name; // language code to text
        std::optional<Unlock> unlock;
        Palette palette;
    };

    std::vector<Skin> skins;
    // Optional in the file; absent means no furniture (an empty catalogue).
    FurnitureCatalog furniture;
};

void decodeInto(const strictjson::Value& v, FurnitureCatalog::Item& out);
void decodeInto(const strictjson::Value& v, FurnitureCatalog& out);
void decodeInto(const strictjson::Value& v, SkinCatalog::Skin::Unlock& out);
void decodeInto(const strictjson::Value& v, SkinCatalog::Skin& out);
void decodeInto(const strictjson::Value& v, SkinCatalog& out);

// A check of the art, not a rule of the format: every skin palette colours
// every character the cat's frames use. A character without a colour loads and
// draws transparent. Throws strictjson::Error naming the skin and the character.
void checkSkinsAgainstSheet(const SkinCatalog& skins, const SpriteSheet& sheet);
