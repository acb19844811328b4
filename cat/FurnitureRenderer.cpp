/*
 * Draws sprite frames stored as rows of text, looking each character up in the sheet's palette and
 * writing one pixel for it. image() is the cached way in and calls render() only on a miss, always
 * with the shipped sheet; render() keeps nothing between calls, so it works on any sheet.
 */
#include "cat/FurnitureRenderer.h"

#include "config/SharedConfig.h"
#include "config/SpriteRenderer.h"

#include <QHash>

namespace {

QHash<QString, QImage>& cache()
{
    static QHash<QString, QImage> images; // never emptied
    return images;
}

} // namespace

namespace FurnitureRenderer {

QImage render(const FurnitureSheet& sheet, const QString& id, const QString& frame)
{
    const auto item = sheet.items.find(id.toStdString());
    if (item == sheet.items.end())
        return {};
    const auto& frames = item->second.frames;
    auto rows = frames.find(frame.toStdString());
    if (rows == frames.end())
        rows = frames.find("idle");
    if (rows == frames.end())
        return {};
    const std::int64_t width = item->second.width, height = item->second.height;
    // Checked in 64 bits before the casts to int below; the largest image allowed takes 4096 *
    // 4096 * 4 bytes, 64 MiB.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return {};

    // One colour per palette character; keys of other lengths and colours that
    // are not six hex digits colour nothing.
    QHash<char32_t, QRgb> colours;
    for (const auto& [key, text] : sheet.palette) {
        const QList<uint> chars = QString::fromStdString(key).toUcs4();
        if (chars.size() != 1)
            continue;
        // With alpha forced to 255, plain and premultiplied colours are the same value, so
        // setPixel can store them in the premultiplied image unchanged.
        if (const auto rgb = SpriteRenderer::rgb(text))
            colours.insert(char32_t(chars.front()), *rgb | 0xff000000u);
    }

    QImage out(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    // A new QImage holds uninitialised memory, and the loops below skip dots, unknown characters
    // and the ends of short rows.
    out.fill(Qt::transparent);
    const auto& lines = rows->second;
    for (std::int64_t r = 0; r < height && r < std::int64_t(lines.size()); ++r) {
        // Counting characters, not bytes.
        const QList<uint> chars = QString::fromStdString(lines[std::size_t(r)]).toUcs4();
        for (std::int64_t c = 0; c < width && c < chars.size(); ++c) {
            const char32_t ch = chars[c];
            if (ch == U'.')
                continue;
            const auto it = colours.constFind(ch);
            if (it == colours.constEnd())
                continue;
            out.setPixel(int(c), int(r), *it);
        }
    }
    return out;
}

QImage image(const QString& id, const QString& frame)
{
    QHash<QString, QImage>& images = cache();
    const QString key = id + QLatin1Char('/') + frame;
    const auto it = images.constFind(key);
    if (it != images.constEnd())
        return *it;
    QImage made = render(SharedConfig::furnitureSprites(), id, frame);
    // A frame that fell back to "idle" is stored under its own name, as a separate image with its
    // own cacheKey().
    if (!made.isNull())
        images.insert(key, made);
    return made;
}

std::size_t cacheSize()
{
    return std::size_t(cache().size());
}

} // namespace FurnitureRenderer
