#pragma once
// The cat's pixel art ("sprites/cat.json") and how the menu-bar icon is cut
// from it ("sprites/icon.json").
#include "config/Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A palette maps a one-character string to a colour text ("#RRGGBB" or
// "RRGGBB"); the renderer parses the colours.
using Palette = std::map<std::string, std::string>;

struct SpriteSheet {
    struct Animation {
        std::vector<std::string> frames; // frame names in play order, at least one
        double fps = 0;                  // finite, not negative
        bool loop = true;                // accepted, not used: every animation repeats
    };

    std::int64_t width = 0;  // of every frame, sprite pixels
    std::int64_t height = 0;
    // Frame name to rows, top row first, one UTF-8 character per pixel; rows may
    // be shorter than width and frames may have fewer than height rows.
    std::map<std::string, std::vector<std::string>> frames;
    std::map<std::string, Animation> animations;
    std::map<std::string, Palette> coats; // coat name to palette, at least one
};

struct IconSheet {
    // May reach past the frame: those icon pixels stay transparent. x and y
    // lie within +-1024 and the sizes within 0 to 1024, so sums stay small.
    struct Crop {
        std::int64_t x = 0;
        std::int64_t y = 0;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t rows = 0;
    };
    struct Seq {
        double fps = 0;
        // "frame" or "frame:shift" entries of the cat sheet.
        std::vector<std::string> frames;
    };

    std::string coat;
    Crop crop;
    Seq awake;
    Seq sleep;
};

void decodeInto(const strictjson::Value& v, SpriteSheet::Animation& out);
void decodeInto(const strictjson::Value& v, SpriteSheet& out);
void decodeInto(const strictjson::Value& v, IconSheet::Crop& out);
void decodeInto(const strictjson::Value& v, IconSheet::Seq& out);
void decodeInto(const strictjson::Value& v, IconSheet& out);

// A check of the art, not a rule of the format: every coat colours every
// character the frames use. A character without a colour loads and draws
// transparent. Throws strictjson::Error naming the coat and the character.
void checkCoatsAgainstFrames(const SpriteSheet& sheet);
