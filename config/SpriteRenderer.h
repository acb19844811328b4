#pragma once
// Turns pixel-row frames of the cat's sprite sheet into images, one image pixel
// per sprite pixel, optionally mirrored and turned a quarter turn, and keeps
// every image it makes for the life of the process. Callers scale the images up
// themselves with nearest-neighbour sampling.
//
// Main thread only; no locks.
#include "config/SpriteSheet.h"

#include <QImage>
#include <QRgb>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class SpriteRenderer {
public:
    // Quarter turns as seen on screen.
    enum Turn : int { Upright = 0, CounterClockwise = 1, Clockwise = 2 };

    // The renderer of the cat's sheet, made on first use and never destroyed.
    static SpriteRenderer& shared();

    explicit SpriteRenderer(SpriteSheet sheet);
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    // The frame drawn with `palette` (RGBA, 8 bits a channel, premultiplied,
    // transparent pixels all zero). Sheet width by height for rot 0, height by
    // width when turned. A null image when the frame is unknown, `rot` is not
    // 0, 1 or 2, or the image cannot be made; those are not cached, so a later
    // call tries again. A repeated request returns the cached image without
    // allocating.
    QImage image(const std::string& frame, const Palette& palette, bool flipped, int rot);

    // Whether pixel (x, y) of the image `image` would draw for the same mirror
    // and turn is part of the figure: any character but "." counts, whether or
    // not a palette colours it. Positions outside the image answer no.
    bool isOpaque(const std::string& frame, int x, int y, bool flipped, int rot) const;

    // A colour text: an optional leading "#" and exactly six hex digits.
    static std::optional<QRgb> rgb(std::string_view text);

    // The cache key text: frame|<key><colour>...|<true|false>|<rot>, palette
    // entries in code-point order of their keys, colour texts as written.
    static std::string cacheKey(const std::string& frame, const Palette& palette, bool flipped, int rot);

    const SpriteSheet& sheet() const { return sheet_; }
    std::size_t cacheSize() const { return cache_.size(); }

private:
    struct KeyView {
        const std::string& frame;
        const Palette& palette;
        bool flipped;
        int rot;
    };
    // Hashes and compares a request against stored key texts piece by piece,
    // so a lookup builds no key string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const std::string& key) const;
        std::size_t operator()(const KeyView& key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a == b; }
        bool operator()(const KeyView& a, const std::string& b) const;
        bool operator()(const std::string& a, const KeyView& b) const { return (*this)(b, a); }
    };

    QImage render(const std::vector<std::string>& rows, const Palette& palette, bool flipped, int rot) const;

    struct Borrow {};
    // The shared renderer reads the loaded sheet in place: it lives as long
    // as the program, and a copy of it is some 170 kB.
    SpriteRenderer(const SpriteSheet& sheet, Borrow);

    std::optional<SpriteSheet> owned_; // none: sheet_ is the loaded cat sheet
    const SpriteSheet& sheet_;
    std::unordered_map<std::string, QImage, KeyHash, KeyEqual> cache_;
};
