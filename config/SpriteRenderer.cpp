/*
 * Turns a named text frame and a palette into a QImage with one pixel per character, and remembers
 * the result. image looks in cache_ first; on a miss it passes the frame's rows to render and
 * stores the picture under cacheKey. Stored strings and KeyViews are hashed and compared through
 * the same sequence of pieces from forEachKeyPiece, so a hit needs no joined string. isOpaque
 * answers from the rows by undoing the turn and mirroring that render applies, so the two must
 * change together.
 */
#include "config/SpriteRenderer.h"

#include "config/SharedConfig.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace {

// Largest image side made; the loader keeps sheets far below it, this only
// guards against a sheet built elsewhere.
constexpr std::int64_t kMaxSide = 4096;

// Decodes one UTF-8 character at `i` and advances past it. A byte that does not
// start a valid sequence counts as one character of its own.
char32_t nextChar(std::string_view s, std::size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The first byte gives the length and the top bits: for C3 A9 cp starts as 3, and the second
    // byte makes it 3 << 6 | 0x29 = 0xE9.
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + std::size_t(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + std::size_t(k)]);
        // A broken sequence skips only one byte, so decoding starts afresh at the next one and a
        // valid character there is not lost.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += std::size_t(len);
    return cp;
}

// The single character of a palette key, or nothing for keys of other lengths.
std::optional<char32_t> singleChar(std::string_view key)
{
    if (key.empty())
        return std::nullopt;
    std::size_t i = 0;
    const char32_t c = nextChar(key, i);
    if (i != key.size())
        return std::nullopt;
    return c;
}

// Character `column` of a row, counting characters, not bytes.
std::optional<char32_t> charAt(std::string_view row, std::int64_t column)
{
    // A negative or too large column runs through the whole row and gives nothing.
    std::size_t i = 0;
    for (std::int64_t n = 0; i < row.size(); ++n) {
        const char32_t c = nextChar(row, i);
        if (n == column)
            return c;
    }
    return std::nullopt;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Calls `piece` with each part of the key text in order.
template <class F>
void forEachKeyPiece(const std::string& frame, const Palette& palette, bool flipped, int rot, F&& piece)
{
    piece(std::string_view(frame));
    piece(std::string_view("|"));
    // std::map orders UTF-8 keys bytewise, which is code-point order.
    for (const auto& [key, colour] : palette) {
        piece(std::string_view(key));
        piece(std::string_view(colour));
    }
    piece(std::string_view("|"));
    piece(std::string_view(flipped ? "true" : "false"));
    piece(std::string_view("|"));
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof digits, rot);
    piece(std::string_view(digits, std::size_t(res.ptr - digits)));
}

constexpr std::size_t kFnvOffset = 14695981039346656037ULL;
constexpr std::size_t kFnvPrime = 1099511628211ULL;

// Takes one byte at a time, so hashing pieces in turn equals hashing their concatenation; KeyHash
// depends on this.
std::size_t fnv(std::size_t h, std::string_view bytes)
{
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return h;
}

} // namespace

SpriteRenderer& SpriteRenderer::shared()
{
    static SpriteRenderer* renderer = new SpriteRenderer(SharedConfig::sprites(), Borrow{});
    return *renderer;
}

// sheet_ is set from *owned_, so owned_ must be initialised first. That follows the order of
// declaration in the class, not the order of this list.
SpriteRenderer::SpriteRenderer(SpriteSheet sheet)
    : owned_(std::move(sheet))
    , sheet_(*owned_)
{
}

// owned_ stays empty here; the caller keeps the sheet, which must outlive the renderer.
SpriteRenderer::SpriteRenderer(const SpriteSheet& sheet, Borrow)
    : sheet_(sheet)
{
}

// Accepts exactly six hex digits after at most one leading '#': "#ff8000" becomes 0xff8000 and
// splits into 255, 128 and 0.
std::optional<QRgb> SpriteRenderer::rgb(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | unsigned(d);
    }
    return qRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// Frame sit with a palette of a to 112233, flipped, rot 1, gives "sit|a112233|true|1".
std::string SpriteRenderer::cacheKey(const std::string& frame, const Palette& palette, bool flipped, int rot)
{
    std::string key;
    forEachKeyPiece(frame, palette, flipped, rot, [&](std::string_view p) { key.append(p); });
    return key;
}

std::size_t SpriteRenderer::KeyHash::operator()(const std::string& key) const
{
    return fnv(kFnvOffset, key);
}

// Must equal the string overload's result for the same key, or find would miss stored images.
std::size_t SpriteRenderer::KeyHash::operator()(const KeyView& key) const
{
    std::size_t h = kFnvOffset;
    forEachKeyPiece(key.frame, key.palette, key.flipped, key.rot, [&](std::string_view p) { h = fnv(h, p); });
    return h;
}

bool SpriteRenderer::KeyEqual::operator()(const KeyView& a, const std::string& b) const
{
    std::size_t at = 0;
    bool same = true;
    forEachKeyPiece(a.frame, a.palette, a.flipped, a.rot, [&](std::string_view p) {
        if (!same)
            return;
        // While same holds, at is not beyond b.size(), so the unsigned subtraction cannot wrap.
        if (b.size() - at < p.size() || std::string_view(b).substr(at, p.size()) != p)
            same = false;
        at += p.size();
    });
    return same && at == b.size();
}

QImage SpriteRenderer::image(const std::string& frame, const Palette& palette, bool flipped, int rot)
{
    const KeyView view{frame, palette, flipped, rot};
    if (const auto hit = cache_.find(view); hit != cache_.end())
        return hit->second;
    const auto found = sheet_.frames.find(frame);
    if (found == sheet_.frames.end())
        return QImage();
    QImage img = render(found->second, palette, flipped, rot);
    // Failures are not stored: the caller gets a null image, and the next call tries again.
    if (img.isNull())
        return QImage();
    cache_.emplace(cacheKey(frame, palette, flipped, rot), img);
    return img;
}

QImage SpriteRenderer::render(const std::vector<std::string>& rows, const Palette& palette, bool flipped,
                              int rot) const
{
    const std::int64_t W = sheet_.width;
    const std::int64_t H = sheet_.height;
    // Tested before the sizes are narrowed to int and before anything is allocated. A rot outside
    // 0 to 2 gives a null image.
    if (rot < 0 || rot > 2 || W <= 0 || H <= 0 || W > kMaxSide || H > kMaxSide)
        return QImage();
    const int imageW = int(rot == 0 ? W : H);
    const int imageH = int(rot == 0 ? H : W);
    QImage img(imageW, imageH, QImage::Format_RGBA8888_Premultiplied);
    if (img.isNull())
        return QImage();
    // A new QImage has uninitialised pixels, and the ones skipped below must be transparent.
    img.fill(Qt::transparent);

    // Palette colours by character: a table for ASCII, a list for the rest.
    std::array<std::optional<QRgb>, 128> ascii{};
    std::vector<std::pair<char32_t, QRgb>> others;
    for (const auto& [key, colour] : palette) {
        const auto c = singleChar(key);
        const auto value = rgb(colour);
        // An unusable key or colour is left out, and its character is then drawn transparent.
        if (!c || !value)
            continue;
        if (*c < 128)
            ascii[*c] = *value;
        else
            others.emplace_back(*c, *value);
    }
    auto colourOf = [&](char32_t c) -> std::optional<QRgb> {
        if (c < 128)
            return ascii[c];
        for (const auto& [k, v] : others)
            if (k == c)
                return v;
        return std::nullopt;
    };

    // Rows and columns beyond the sheet's size are not drawn.
    const std::int64_t rowCount = std::min<std::int64_t>(std::int64_t(rows.size()), H);
    for (std::int64_t y = 0; y < rowCount; ++y) {
        const std::string_view row = rows[std::size_t(y)];
        std::size_t i = 0;
        for (std::int64_t x = 0; x < W && i < row.size(); ++x) {
            const char32_t c = nextChar(row, i);
            if (c == U'.')
                continue;
            const auto colour = colourOf(c);
            if (!colour)
                continue;
            // Mirroring comes before the turn; isOpaque undoes them in the opposite order.
            const std::int64_t xm = flipped ? W - 1 - x : x;
            std::int64_t tx = xm;
            std::int64_t ty = y;
            // rot 1 is a quarter turn counter-clockwise, rot 2 one clockwise. With W 4 and H 3 the
            // top right pixel (3, 0) goes to (0, 0) or to (2, 3).
            if (rot == 1) {
                tx = y;
                ty = W - 1 - xm;
            } else if (rot == 2) {
                tx = H - 1 - y;
                ty = xm;
            }
            if (tx < 0 || ty < 0 || tx >= imageW || ty >= imageH)
                continue;
            // This format stores the bytes as R, G, B, A on every platform, four per pixel. With
            // alpha 255 the premultiplied values equal the plain ones.
            uchar* px = img.scanLine(int(ty)) + tx * 4;
            px[0] = uchar(qRed(*colour));
            px[1] = uchar(qGreen(*colour));
            px[2] = uchar(qBlue(*colour));
            px[3] = 255;
        }
    }
    return img;
}

// Takes x and y in the turned image and reads the rows, not a rendered picture. The palette plays
// no part: any character but '.' counts, even one without a colour.
bool SpriteRenderer::isOpaque(const std::string& frame, int x, int y, bool flipped, int rot) const
{
    const std::int64_t W = sheet_.width;
    const std::int64_t H = sheet_.height;
    std::int64_t r = 0;
    std::int64_t cm = 0;
    switch (rot) {
    case 0:
        r = y;
        cm = x;
        break;
    case 1:
        // Inverse of render's mapping: with W 4, pixel (0, 0) of the turned image comes from row
        // 0, column 3.
        r = x;
        cm = W - 1 - y;
        break;
    case 2:
        r = H - 1 - x;
        cm = y;
        break;
    default:
        return false;
    }
    // Only pixels inside the drawn image can belong to the figure.
    if (r < 0 || r >= H || cm < 0 || cm >= W)
        return false;
    const auto found = sheet_.frames.find(frame);
    if (found == sheet_.frames.end())
        return false;
    const auto& rows = found->second;
    if (r >= std::int64_t(rows.size()))
        return false;
    const std::int64_t c = flipped ? W - 1 - cm : cm;
    const auto ch = charAt(rows[std::size_t(r)], c);
    return ch && *ch != U'.';
}
