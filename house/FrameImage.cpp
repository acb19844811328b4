/*
 * Paints the card onto an in-memory image and can encode it as PNG. render first gathers a sprite
 * for every palette and gives up before painting if one is missing; then it fills the frame bands
 * from the outside in, places the sprites where FrameShare::placement says and writes the text
 * rows last. png turns a null image or a failed write into no value.
 */
#include "house/FrameImage.h"

#include "config/SpriteRenderer.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>

namespace FrameImage {

namespace {
const QColor kBorder(58, 42, 34);
const QColor kInner(246, 180, 143);
const QColor kMat(255, 248, 236);
const QColor kInk(58, 42, 34);
const QColor kArtBg(255, 227, 207);
const QColor kAccent(217, 101, 59);

struct Line {
    int y;
    int size;
    QFont::Weight weight;
    QColor colour;
    qreal alpha;
};

// Only Regular and Bold of the family are installed: heavy and semibold take
// Bold, medium takes Regular, so no weight is synthesised.
constexpr QFont::Weight kHeavy = QFont::Bold;
constexpr QFont::Weight kSemibold = QFont::Bold;
constexpr QFont::Weight kMedium = QFont::Normal;

void drawLine(QPainter& p, const QString& text, const Line& l)
{
    QFont font(fontFamily());
    font.setPixelSize(l.size);
    font.setWeight(l.weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    QColor c = l.colour;
    c.setAlphaF(float(l.alpha));
    p.setPen(c);
    // The box spans x 70 to 1010, so text centres on the card's middle at 540, and longer text is
    // elided to its 940 pixels.
    const QRect box(70, l.y, 940, qRound(l.size * 1.4));
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
}
} // namespace

QString fontFamily()
{
    return QStringLiteral("Noto Sans CJK JP");
}

QImage render(const std::vector<Palette>& palettes, const FrameLines& lines, SpriteRenderer* renderer)
{
    if (palettes.empty())
        return {};
    SpriteRenderer& r = renderer ? *renderer : SpriteRenderer::shared();
    const std::string frame = palettes.size() <= 1 ? "sleep1" : "sit";
    std::vector<QImage> sprites;
    for (std::size_t i = 0; i < palettes.size(); ++i) {
        // Sprites after the first are mirrored, so a second cat faces the first.
        QImage s = r.image(frame, palettes[i], i > 0, 0);
        if (!s.isNull())
            sprites.push_back(s);
    }
    if (sprites.empty() || sprites.size() != palettes.size())
        return {};

    QImage card(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    if (card.isNull())
        return {};
    QPainter p(&card);
    if (!p.isActive())
        return {};
    // Sprites are enlarged by a whole factor; without smoothing their pixels stay hard-edged.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Each fill covers the middle of the one before, so the order matters.
    p.fillRect(QRect(0, 0, 1080, 1080), kBorder);
    p.fillRect(QRect(36, 36, 1008, 1008), kInner);
    p.fillRect(QRect(50, 50, 980, 980), kMat);
    p.fillRect(QRect(184, 124, 712, 532), kInk);
    // Must match the art area constants that placement centres within; the ink fill before it
    // leaves a 6 pixel edge.
    p.fillRect(QRect(190, 130, 700, 520), kArtBg);

    // The first sprite's size sets the target rectangle for all, so differing sizes would be
    // stretched.
    const int w = sprites.front().width();
    const int h = sprites.front().height();
    const FrameShare::Placement at = FrameShare::placement(int(sprites.size()), w, h);
    for (std::size_t i = 0; i < sprites.size() && i < at.xs.size(); ++i)
        p.drawImage(QRect(at.xs[i], at.y, w * at.k, h * at.k), sprites[i]);

    p.setRenderHint(QPainter::TextAntialiasing, true);
    drawLine(p, lines.title, {700, 56, kHeavy, kInk, 1.0});
    drawLine(p, lines.together, {790, 36, kSemibold, kInk, 0.85});
    // Without a summary its row stays blank; the rows below do not move up.
    if (lines.summary)
        drawLine(p, *lines.summary, {850, 32, kMedium, kInk, 0.8});
    drawLine(p, lines.date, {940, 30, kMedium, kInk, 0.6});
    drawLine(p, lines.site, {990, 30, kHeavy, kAccent, 1.0});
    p.end();
    return card;
}

std::optional<QByteArray> png(const std::vector<Palette>& palettes, const FrameLines& lines, SpriteRenderer* renderer)
{
    const QImage card = render(palettes, lines, renderer);
    if (card.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(card) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace FrameImage
