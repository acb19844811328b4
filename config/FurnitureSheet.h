#pragma once
// The furniture's pixel art ("sprites/furniture.json").
#include "config/Json.h"
#include "config/SpriteSheet.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FurnitureSheet {
    struct Item {
        std::int64_t width = 0;  // pixels per row
        std::int64_t height = 0; // number of rows
        // Frame name ("idle", optionally "occupied") to rows, top row first.
        std::map<std::string, std::vector<std::string>> frames;
    };

    Palette palette; // shared by every item
    std::map<std::string, Item> items;
};

void decodeInto(const strictjson::Value& v, FurnitureSheet::Item& out);
void decodeInto(const strictjson::Value& v, FurnitureSheet& out);

// A check of the art, not a rule of the format: the palette colours every
// character of every item. A character without a colour loads and draws
// transparent. Throws strictjson::Error naming the item and the character.
void checkFurniturePalette(const FurnitureSheet& sheet);
