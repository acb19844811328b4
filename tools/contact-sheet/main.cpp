// contact-sheet: draws all of the shipped pixel art into one labelled PNG for
// review, and one strip per animation so the motion can be judged.
//
//   contact-sheet [--shared DIR] [--out FILE] [--strips DIR]
//
// The cat's frames go through the program's own SpriteRenderer, so what the
// sheet shows is what the desktop shows: every frame in every coat and skin at
// 1x and 4x, mirrored, and turned a quarter both ways for the climbing and
// flying animations. Furniture and the tray icon are cut by the same rules the
// program uses for them.
#include "config/BehaviorConfig.h"
#include "config/ConfigLoader.h"
#include "config/FurnitureSheet.h"
#include "config/SkinCatalog.h"
#include "config/SpriteRenderer.h"
#include "config/SpriteSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int sheetWidth = 2200;
constexpr int margin = 16;

const QColor paper(246, 244, 238);
const QColor cellLight(232, 230, 224);
const QColor cellDark(58, 62, 74);
const QColor ink(40, 36, 34);
const QColor muted(120, 114, 108);

// The animations in the order the sheet shows them; any others follow.
const std::vector<std::string> animationOrder{"idle", "walk", "run", "fall", "held", "sit", "groom", "sleep", "sprawl"};

struct Look {
    QString title;
    Palette palette;
};

QFont labelFont(int px, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// One picture of the sheet with an optional caption under it.
struct Cell {
    QImage image; // one pixel per sprite pixel
    double scale = 1;
    QString caption;
    QColor background = cellLight;
    bool smooth = false; // scaled like a tray host would, not pixel for pixel
};

// Lays cells out left to right, wrapping at the sheet width, and draws them.
QImage flow(const std::vector<Cell>& cells, int gap = 8)
{
    const QFontMetrics fm(labelFont(11));
    struct Placed {
        int x, y, w, h;
    };
    std::vector<Placed> at;
    int x = margin, y = 0, rowH = 0;
    for (const auto& c : cells) {
        const int w = int(std::lround(c.image.width() * c.scale));
        const int h = int(std::lround(c.image.height() * c.scale));
        const int cw = std::max(w, c.caption.isEmpty() ? 0 : fm.horizontalAdvance(c.caption)) + 8;
        const int ch = h + 8 + (c.caption.isEmpty() ? 0 : fm.height() + 2);
        if (x + cw > sheetWidth - margin && x > margin) {
            x = margin;
            y += rowH + gap;
            rowH = 0;
        }
        at.push_back({x, y, cw, ch});
        x += cw + gap;
        rowH = std::max(rowH, ch);
    }
    QImage out(sheetWidth, std::max(1, y + rowH + gap), QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    p.setFont(labelFont(11));
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto& c = cells[i];
        const auto& a = at[i];
        const int w = int(std::lround(c.image.width() * c.scale));
        const int h = int(std::lround(c.image.height() * c.scale));
        p.fillRect(a.x, a.y, a.w, h + 8, c.background);
        if (!c.image.isNull()) {
            QImage img = c.smooth ? c.image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  : c.image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            p.drawImage(a.x + (a.w - w) / 2, a.y + 4, img);
        }
        if (!c.caption.isEmpty()) {
            p.setPen(ink);
            p.drawText(QRect(a.x, a.y + h + 8, a.w, fm.height() + 2), Qt::AlignHCenter | Qt::AlignTop, c.caption);
        }
    }
    return out;
}

QImage titleBar(const QString& text, int px = 20, const QString& note = {})
{
    const QFontMetrics fm(labelFont(px, true));
    QImage out(sheetWidth, fm.height() + 14, QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    p.setPen(ink);
    p.setFont(labelFont(px, true));
    p.drawText(margin, 6 + fm.ascent(), text);
    if (!note.isEmpty()) {
        p.setPen(muted);
        p.setFont(labelFont(12));
        p.drawText(margin + fm.horizontalAdvance(text) + 16, 6 + fm.ascent(), note);
    }
    p.setPen(QColor(210, 204, 196));
    p.drawLine(margin, out.height() - 2, sheetWidth - margin, out.height() - 2);
    return out;
}

QImage stack(const std::vector<QImage>& parts);

// Two columns, under an optional head as wide as both: the sheet stays within
// what image viewers open (16k pixels a side).
QImage stack2(const QImage& head, const QImage& left, const QImage& right)
{
    const int w = std::max(head.isNull() ? 0 : head.width(), 2 * sheetWidth);
    const int top = head.isNull() ? 0 : head.height();
    QImage out(w, top + std::max(left.height(), right.isNull() ? 0 : right.height()), QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    if (!head.isNull())
        p.drawImage(0, 0, head);
    p.drawImage(0, top, left);
    if (!right.isNull())
        p.drawImage(sheetWidth, top, right);
    return out;
}

QImage stack(const std::vector<QImage>& parts)
{
    int h = 0;
    for (const auto& part : parts)
        h += part.height();
    QImage out(sheetWidth, std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    int y = 0;
    for (const auto& part : parts) {
        p.drawImage(0, y, part);
        y += part.height();
    }
    return out;
}

// Frame names in the order the animations first show them, then the rest.
std::vector<std::string> frameOrder(const SpriteSheet& sheet)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    auto add = [&](const std::string& f) {
        if (sheet.frames.contains(f) && seen.insert(f).second)
            names.push_back(f);
    };
    std::vector<std::string> anims = animationOrder;
    for (const auto& [name, a] : sheet.animations)
        if (std::find(anims.begin(), anims.end(), name) == anims.end())
            anims.push_back(name);
    for (const auto& a : anims)
        if (sheet.animations.contains(a))
            for (const auto& f : sheet.animations.at(a).frames)
                add(f);
    for (const auto& [f, rows] : sheet.frames)
        add(f);
    return names;
}

std::vector<std::string> uniqueFrames(const SpriteSheet& sheet, const std::string& anim)
{
    std::vector<std::string> out;
    if (!sheet.animations.contains(anim))
        return out;
    for (const auto& f : sheet.animations.at(anim).frames)
        if (std::find(out.begin(), out.end(), f) == out.end())
            out.push_back(f);
    return out;
}

// Every frame of one coat or skin: upright at 4x, turned at 4x where the
// program turns it, and everything again at 1x on a light and a dark ground.
QImage lookSection(SpriteRenderer& r, const Look& look)
{
    const auto& sheet = r.sheet();
    std::vector<QImage> parts{titleBar(look.title, 18)};
    std::vector<Cell> big;
    for (const auto& f : frameOrder(sheet))
        big.push_back({r.image(f, look.palette, false, 0), 4, QString::fromStdString(f)});
    parts.push_back(flow(big));

    // Climbing shows "walk" turned: a quarter turn counter-clockwise on a wall
    // at the cat's right, clockwise and mirrored on a wall at its left when it
    // climbs up (the other mirror climbs down, in the 1x rows below). The same
    // turns are shown for "run", which flying uses.
    std::vector<Cell> turned;
    for (const char* anim : {"walk", "run"})
        for (const auto& f : uniqueFrames(sheet, anim)) {
            turned.push_back({r.image(f, look.palette, false, 1), 4, QString::fromStdString(f) + " right wall"});
            turned.push_back({r.image(f, look.palette, true, 2), 4, QString::fromStdString(f) + " left wall"});
        }
    parts.push_back(flow(turned));

    std::vector<Cell> small;
    for (const QColor& bg : {cellLight, cellDark}) {
        for (const auto& f : frameOrder(sheet))
            for (bool flip : {false, true})
                small.push_back({r.image(f, look.palette, flip, 0), 1, {}, bg});
        for (const char* anim : {"walk", "run"})
            for (const auto& f : uniqueFrames(sheet, anim))
                for (bool flip : {false, true})
                    for (int rot : {1, 2})
                        small.push_back({r.image(f, look.palette, flip, rot), 1, {}, bg});
    }
    parts.push_back(flow(small, 2));
    return stack(parts);
}

// Pixel-row frames of any size through the same renderer: the furniture and
// scenes use this so every picture on the sheet is drawn the same way.
QImage rowsImage(const std::vector<std::string>& rows, std::int64_t w, std::int64_t h, const Palette& palette)
{
    SpriteSheet one;
    one.width = w;
    one.height = h;
    one.frames["f"] = rows;
    SpriteRenderer r(std::move(one));
    return r.image("f", palette, false, 0);
}

// The tray icon for one entry, cut as the status item cuts it: 3x3 image
// pixels per sprite pixel.
QImage iconImage(const SpriteSheet& sheet, const IconSheet& icon, const std::string& entry)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= entry.size()) {
        const size_t end = entry.find(':', start);
        const std::string piece = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty())
            pieces.push_back(piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (pieces.empty() || !sheet.frames.contains(pieces[0]) || !sheet.coats.contains(icon.coat))
        return {};
    int dy = 0;
    if (pieces.size() > 1) {
        try {
            size_t used = 0;
            dy = std::stoi(pieces[1], &used);
            if (used != pieces[1].size())
                dy = 0;
        } catch (...) {
            dy = 0;
        }
    }
    const auto& rows = sheet.frames.at(pieces[0]);
    const auto& pal = sheet.coats.at(icon.coat);
    const auto& c = icon.crop;
    QImage out(int(3 * c.width), int(3 * c.height), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    for (int i = 0; i < int(rows.size()) && i < c.rows; ++i) {
        const int t = i - int(c.y) + dy;
        if (t < 0 || t >= c.height)
            continue;
        for (int j = 0; j < c.width; ++j) {
            const size_t col = size_t(c.x + j);
            if (col >= rows[size_t(i)].size())
                continue;
            const std::string ch(1, rows[size_t(i)][col]);
            if (ch == "." || !pal.contains(ch))
                continue;
            const auto rgb = SpriteRenderer::rgb(pal.at(ch));
            if (!rgb)
                continue;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    out.setPixel(3 * j + b, 3 * t + a, *rgb | 0xff000000u);
        }
    }
    return out;
}

QImage iconSection(const SpriteSheet& sheet, const IconSheet& icon)
{
    std::vector<QImage> parts{titleBar(QStringLiteral("Tray icon"), 18,
                                       QStringLiteral("crop %1,%2 %3x%4 rows<%5, coat %6; each entry at 2x, then 24 and 22 px as a tray scales it, then that size magnified")
                                           .arg(icon.crop.x).arg(icon.crop.y).arg(icon.crop.width).arg(icon.crop.height)
                                           .arg(icon.crop.rows).arg(QString::fromStdString(icon.coat)))};
    for (const auto& [name, seq] : {std::pair{"awake", &icon.awake}, std::pair{"sleep", &icon.sleep}}) {
        std::vector<Cell> cells;
        std::vector<std::string> seen;
        for (const auto& e : seq->frames) {
            if (std::find(seen.begin(), seen.end(), e) != seen.end())
                continue;
            seen.push_back(e);
            const QImage img = iconImage(sheet, icon, e);
            const QString cap = QString::fromStdString(e);
            cells.push_back({img, 2, cap});
            for (const QColor& bg : {cellLight, cellDark}) {
                for (int px : {24, 22}) {
                    cells.push_back({img, double(px) / std::max(1, img.width()), QStringLiteral("%1 px").arg(px), bg, true});
                    const QImage tray = img.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    cells.push_back({tray, 4, QStringLiteral("%1 px x4").arg(px), bg});
                }
            }
        }
        parts.push_back(titleBar(QStringLiteral("%1: %2 fps, %3 entries").arg(name).arg(seq->fps).arg(seq->frames.size()), 13));
        parts.push_back(flow(cells));
    }
    return stack(parts);
}

QImage furnitureSection(const FurnitureSheet& furniture, const SkinCatalog& skins, SpriteRenderer& cat, const Palette& catPalette)
{
    std::vector<QImage> parts{titleBar(QStringLiteral("Furniture"), 18, QStringLiteral("each frame at 4x and 1x; then the cat on each item at the desktop's scale, 2x"))};
    std::vector<Cell> cells;
    for (const auto& [id, item] : furniture.items) {
        QString use;
        for (const auto& c : skins.furniture.items)
            if (c.id == id)
                use = QString::fromStdString(c.use + " / " + (c.name.contains("en") ? c.name.at("en") : std::string()));
        for (const auto& [frame, rows] : item.frames) {
            const QImage img = rowsImage(rows, item.width, item.height, furniture.palette);
            cells.push_back({img, 4, QString::fromStdString(id + "/" + frame) + "  " + use});
            cells.push_back({img, 1, {}});
            cells.push_back({img, 1, {}, cellDark});
        }
    }
    parts.push_back(flow(cells));

    // Scenes: the item as its window shows it, with the cat standing, sleeping
    // or sitting on its top, both at the same points per sprite pixel.
    std::vector<Cell> scenes;
    const auto& sheet = cat.sheet();
    for (const auto& [id, item] : furniture.items) {
        std::string use = "rest";
        for (const auto& c : skins.furniture.items)
            if (c.id == id)
                use = c.use;
        const std::string pose = use == "rest" ? "sleep1" : use == "hide" ? "stand" : "sit";
        const QImage itemImg = rowsImage(item.frames.contains("idle") ? item.frames.at("idle") : item.frames.begin()->second,
                                         item.width, item.height, furniture.palette);
        const QImage catImg = cat.image(pose, catPalette, false, 0);
        const int w = int(std::max<std::int64_t>(item.width, sheet.width)) + 8;
        const int h = int(item.height + sheet.height) + 4;
        QImage scene(w, h, QImage::Format_ARGB32_Premultiplied);
        scene.fill(Qt::transparent);
        QPainter p(&scene);
        // The item's window is the box the cat stands on: its feet rest on the
        // window's top edge, whatever the art leaves transparent there.
        p.drawImage((w - itemImg.width()) / 2, h - itemImg.height(), itemImg);
        p.drawImage((w - catImg.width()) / 2, h - itemImg.height() - catImg.height(), catImg);
        p.end();
        scenes.push_back({scene, 2, QString::fromStdString(id + " + " + pose)});
        if (item.frames.contains("occupied"))
            scenes.push_back({rowsImage(item.frames.at("occupied"), item.width, item.height, furniture.palette), 2,
                              QString::fromStdString(id + " while the cat hides")});
    }
    parts.push_back(flow(scenes));
    return stack(parts);
}

// How the album's picture cards and the wardrobe use the frames: one sleeping
// cat or two sitting cats facing each other, scaled far up.
QImage cardSection(SpriteRenderer& r, const Palette& own, const Palette& friendCat)
{
    std::vector<QImage> parts{titleBar(QStringLiteral("Cards and wardrobe"), 18,
                                       QStringLiteral("sleep1 and a facing pair of sit frames at card scale; stand as a wardrobe cell"))};
    std::vector<Cell> cells;
    cells.push_back({r.image("sleep1", own, false, 0), 12, QStringLiteral("sleep1 x12")});
    const QImage a = r.image("sit", own, false, 0);
    const QImage b = r.image("sit", friendCat, true, 0);
    if (!a.isNull() && !b.isNull()) {
        QImage pair(a.width() + b.width(), std::max(a.height(), b.height()), QImage::Format_ARGB32_Premultiplied);
        pair.fill(Qt::transparent);
        QPainter p(&pair);
        p.drawImage(0, 0, a);
        p.drawImage(a.width(), 0, b);
        p.end();
        cells.push_back({pair, 8, QStringLiteral("sit + mirrored sit x8")});
    }
    cells.push_back({r.image("stand", own, false, 0), 2, QStringLiteral("stand x2")});
    parts.push_back(flow(cells));
    return stack(parts);
}

struct Motion {
    double fps = 0;
    double pxPerSecond = 0; // sprite pixels per second the body moves
};

// One cycle of an animation entry by entry. Moving animations are stacked and
// shifted by the distance the body covers per entry, with fixed ground marks,
// so a planted paw that slides shows against the marks.
QImage strip(SpriteRenderer& r, const Palette& pal, const std::string& anim, const Motion& m, int scale)
{
    const auto& sheet = r.sheet();
    const auto& a = sheet.animations.at(anim);
    const int fw = int(sheet.width) * scale;
    const int fh = int(sheet.height) * scale;
    const QFontMetrics fm(labelFont(11));
    const QString head = QStringLiteral("%1: %2 fps, %3 entries, %4 s per cycle")
                             .arg(QString::fromStdString(anim))
                             .arg(a.fps)
                             .arg(a.frames.size())
                             .arg(a.fps > 0 ? a.frames.size() / a.fps : 0.0, 0, 'f', 2);
    const bool moving = m.pxPerSecond > 0;
    const int n = int(a.frames.size());
    // Two cycles for moving animations make the repeat visible too.
    const int shown = moving ? 2 * n : n;
    const double step = moving && a.fps > 0 ? m.pxPerSecond / a.fps * scale : 0;
    const int w = moving ? int(fw + step * (shown - 1)) + 2 * margin : std::min(sheetWidth, margin + shown * (fw + 6) + margin);
    const int rowH = fh + fm.height() + 4;
    const int h = fm.height() + 10 + (moving ? shown * rowH : rowH * ((shown * (fw + 6) + sheetWidth - 1) / sheetWidth));
    QImage out(std::max(w, 400), h, QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    p.setFont(labelFont(11));
    p.setPen(ink);
    p.drawText(margin, fm.ascent() + 4, head);
    int x = margin, y = fm.height() + 10;
    for (int i = 0; i < shown; ++i) {
        const std::string& f = a.frames[size_t(i % n)];
        const QImage img = r.image(f, pal, false, 0);
        if (moving) {
            x = margin + int(std::lround(step * i));
            p.fillRect(margin, y, out.width() - 2 * margin, fh, cellLight);
            // Ground marks every 4 sprite pixels, fixed to the floor.
            p.setPen(QColor(200, 120, 110));
            for (int gx = margin; gx < out.width() - margin; gx += 4 * scale)
                p.drawLine(gx, y + fh - 1, gx, y + fh + 2);
        } else {
            if (x + fw > out.width() - margin) {
                x = margin;
                y += rowH;
            }
            p.fillRect(x, y, fw, fh, cellLight);
        }
        p.drawImage(QRect(x, y, fw, fh), img);
        p.setPen(ink);
        const QString t = QStringLiteral("%1  t=%2s").arg(QString::fromStdString(f)).arg(a.fps > 0 ? i / a.fps : 0.0, 0, 'f', 2);
        p.drawText(moving ? margin : x, y + fh + fm.ascent() + 2, t);
        if (moving)
            y += rowH;
        else
            x += fw + 6;
    }
    return out;
}

QImage padToSheet(const QImage& img)
{
    if (img.width() == sheetWidth)
        return img;
    QImage out(sheetWidth, img.height(), QImage::Format_ARGB32_Premultiplied);
    out.fill(paper);
    QPainter p(&out);
    p.drawImage(0, 0, img.width() > sheetWidth ? img.copy(0, 0, sheetWidth, img.height()) : img);
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: contact-sheet [--shared DIR] [--out FILE] [--strips DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString shared = QStringLiteral(CONTACT_SHEET_SHARED);
    QString out = QStringLiteral(CONTACT_SHEET_OUT "/contact-sheet.png");
    QString stripDir = QStringLiteral(CONTACT_SHEET_OUT "/strips");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            return usage();
        if (args[i] == "--shared")
            shared = args[++i];
        else if (args[i] == "--out")
            out = args[++i];
        else if (args[i] == "--strips")
            stripDir = args[++i];
        else
            return usage();
    }

    const QStringList dirs{shared};
    SpriteSheet sheet;
    IconSheet icon;
    SkinCatalog skins;
    FurnitureSheet furniture;
    BehaviorConfig behavior;
    try {
        sheet = loadResource<SpriteSheet>(dirs, "sprites/cat.json");
        icon = loadResource<IconSheet>(dirs, "sprites/icon.json");
        skins = loadResource<SkinCatalog>(dirs, "skins.json");
        furniture = loadResource<FurnitureSheet>(dirs, "sprites/furniture.json");
        behavior = loadResource<BehaviorConfig>(dirs, "behavior.json");
        checkCoatsAgainstFrames(sheet);
        checkSkinsAgainstSheet(skins, sheet);
        checkFurniturePalette(furniture);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "contact-sheet: %s\n", e.what());
        return 1;
    }

    SpriteRenderer renderer(sheet);
    std::vector<Look> looks;
    for (const auto& [name, pal] : sheet.coats)
        looks.push_back({QStringLiteral("coat %1").arg(QString::fromStdString(name)), pal});
    for (const auto& s : skins.skins) {
        QString unlock = s.unlock ? QStringLiteral(", unlock %1 %2").arg(QString::fromStdString(s.unlock->type)).arg(s.unlock->value)
                                  : QString();
        QString names;
        for (const auto& [lang, text] : s.name)
            names += QStringLiteral(" %1:%2").arg(QString::fromStdString(lang), QString::fromStdString(text));
        looks.push_back({QStringLiteral("skin %1 (%2%3)%4").arg(QString::fromStdString(s.id), QString::fromStdString(s.tier), unlock, names),
                         s.palette});
    }
    const Palette& reference = sheet.coats.contains("cheese") ? sheet.coats.at("cheese") : sheet.coats.begin()->second;

    const double pixelScale = behavior.motion.pixelScale > 0 ? behavior.motion.pixelScale : 1;
    auto motionOf = [&](const std::string& anim) {
        Motion m;
        if (anim == "walk")
            m.pxPerSecond = behavior.motion.walkSpeed / pixelScale;
        else if (anim == "run")
            m.pxPerSecond = behavior.motion.runSpeed / pixelScale;
        return m;
    };

    std::vector<std::string> anims;
    for (const auto& a : animationOrder)
        if (sheet.animations.contains(a))
            anims.push_back(a);
    for (const auto& [name, a] : sheet.animations)
        if (std::find(anims.begin(), anims.end(), name) == anims.end())
            anims.push_back(name);

    std::vector<QImage> parts;
    parts.push_back(titleBar(QStringLiteral("Mewdrift pixel art"), 26,
                             QStringLiteral("frames %1x%2, %3 frames, %4 animations, %5 coats, %6 skins, %7 furniture items; pixelScale %8 draws the adult cat %9x%10 points")
                                 .arg(sheet.width).arg(sheet.height).arg(sheet.frames.size()).arg(sheet.animations.size())
                                 .arg(sheet.coats.size()).arg(skins.skins.size()).arg(furniture.items.size()).arg(pixelScale)
                                 .arg(pixelScale * double(sheet.width)).arg(pixelScale * double(sheet.height))));
    parts.push_back(iconSection(sheet, icon));
    parts.push_back(furnitureSection(furniture, skins, renderer, reference));
    const Palette& other = sheet.coats.contains("tuxedo") ? sheet.coats.at("tuxedo") : reference;
    parts.push_back(cardSection(renderer, reference, other));
    std::vector<QImage> motion;
    motion.push_back(titleBar(QStringLiteral("Animations"), 18, QStringLiteral("one cycle each, coat cheese; walk and run shifted by the body's speed over fixed ground marks")));
    if (!QDir().mkpath(stripDir)) {
        std::fprintf(stderr, "contact-sheet: cannot create %s\n", qPrintable(stripDir));
        return 1;
    }
    for (const auto& a : anims) {
        const QImage s = strip(renderer, reference, a, motionOf(a), 3);
        const QString path = QDir(stripDir).filePath(QString::fromStdString(a) + ".png");
        if (!s.save(path)) {
            std::fprintf(stderr, "contact-sheet: cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The tall shifted strips of the moving animations go under the
        // furniture, the others beside them, to keep the two columns even.
        (motionOf(a).pxPerSecond > 0 ? parts : motion).push_back(padToSheet(s));
    }
    const QImage head = stack2(QImage(), stack(parts), stack(motion));
    std::vector<QImage> left, right;
    for (size_t i = 0; i < looks.size(); ++i)
        (i % 2 ? right : left).push_back(lookSection(renderer, looks[i]));
    const QImage all = stack2(head, stack(left), right.empty() ? QImage() : stack(right));
    if (!QFileInfo(out).absoluteDir().exists() && !QDir().mkpath(QFileInfo(out).absolutePath())) {
        std::fprintf(stderr, "contact-sheet: cannot create the folder of %s\n", qPrintable(out));
        return 1;
    }
    if (!all.save(out)) {
        std::fprintf(stderr, "contact-sheet: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s (%dx%d)\n%s/\n", qPrintable(out), all.width(), all.height(), qPrintable(stripDir));
    return 0;
}
