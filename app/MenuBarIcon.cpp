/*
 * Draws tray pictures of the cat from text sprite rows and a coat's palette, and steps through
 * them on a timer. image() turns one frame specification into a picture, sequence() collects a
 * loop of them, and the animator hands them to its show callback. Image cache keys tie the parts
 * together: repeated frames share one image, and the animator compares keys to skip redraws and to
 * sleep through runs of equal frames. Animation begins only in refresh(), so a change of the sleep
 * flag or of visibility takes effect when that is called.
 */
#include "app/MenuBarIcon.h"

#include "config/SharedConfig.h"
#include "platform/ReduceMotion.h"

#include <QDBusConnection>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// One UTF-8 character per sprite pixel.
std::vector<std::string> characters(const std::string& row)
{
    std::vector<std::string> out;
    out.reserve(row.size());
    for (size_t i = 0; i < row.size();) {
        const unsigned char b = static_cast<unsigned char>(row[i]);
        // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A stray byte
        // counts as one, so the loop always moves forward, and substr clips a character cut off at
        // the end of the row.
        const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
        out.push_back(row.substr(i, len));
        i += len;
    }
    return out;
}

std::int64_t parseShift(const QString& text)
{
    // Digits after an optional sign, nothing else (checked by hand: the
    // regular-expression engine would be loaded for this alone).
    QStringView digits(text);
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.mid(1);
    // A bare sign or an empty text gives 0. The check also refuses surrounding spaces, which
    // toLongLong would accept.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // Far beyond any crop; also keeps the sums below from overflowing.
    return ok && v > -(1LL << 40) && v < (1LL << 40) ? v : 0;
}

class QtTimer final : public MenuBarIconAnimator::Timer {
public:
    QtTimer()
    {
        timer_.setTimerType(Qt::CoarseTimer);
        // The connection needs no context object: timer_ is a member, so it ends together with
        // this object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick)
                onTick();
        });
    }
    void start(int intervalMs) override { timer_.start(intervalMs); }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace

namespace MenuBarIcon {

std::optional<std::array<quint8, 3>> rgb(const std::string& text)
{
    std::string_view hex = text;
    if (!hex.empty() && hex.front() == '#')
        hex.remove_prefix(1);
    // Six digits fill exactly 24 bits, so each shifted part below fits a byte.
    if (hex.size() != 6)
        return std::nullopt;
    unsigned v = 0;
    for (char ch : hex) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return std::nullopt;
        v = v << 4 | unsigned(d);
    }
    // For "#3a2e2a" the parts are 0x3a, 0x2e and 0x2a, that is 58, 46 and 42.
    return std::array<quint8, 3>{quint8(v >> 16), quint8(v >> 8 & 0xff), quint8(v & 0xff)};
}

QImage image(const QString& spec, const IconSheet& icon, const SpriteSheet& sprites)
{
    const QStringList pieces = spec.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const auto frame = sprites.frames.find(pieces[0].toStdString());
    const auto palette = sprites.coats.find(icon.coat);
    if (frame == sprites.frames.end() || palette == sprites.coats.end())
        return {};
    const std::int64_t dy = pieces.size() > 1 ? parseShift(pieces[1]) : 0;
    const IconSheet::Crop& crop = icon.crop;
    if (crop.width <= 0 || crop.height <= 0)
        return {};

    QImage out(int(3 * crop.width), int(3 * crop.height), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    const std::vector<std::string>& rows = frame->second;
    for (std::int64_t i = 0; i < std::int64_t(rows.size()) && i < crop.rows; ++i) {
        // Row of the picture that sprite row i lands in. With crop.y 2 and dy 1, sprite row 5 goes
        // to row 4, which is pixel rows 12 to 14. Rows shifted out of the crop are cut off.
        const std::int64_t t = i - crop.y + dy;
        if (t < 0 || t >= crop.height)
            continue;
        const std::vector<std::string> chars = characters(rows[size_t(i)]);
        for (std::int64_t j = 0; j < crop.width; ++j) {
            const std::int64_t c = crop.x + j;
            // A dot is a transparent pixel, and a row shorter than the crop counts as transparent
            // past its end. Characters without a usable colour in the palette stay transparent
            // too.
            if (c < 0 || c >= std::int64_t(chars.size()) || chars[size_t(c)] == ".")
                continue;
            const auto entry = palette->second.find(chars[size_t(c)]);
            if (entry == palette->second.end())
                continue;
            const auto colour = rgb(entry->second);
            if (!colour)
                continue;
            // At full opacity premultiplied and plain colours are the same, so the value suits the
            // image's format as it is.
            const QRgb px = qRgba((*colour)[0], (*colour)[1], (*colour)[2], 255);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    out.setPixel(int(3 * j + x), int(3 * t + y), px);
        }
    }
    // Changes the size in points, not the pixels: a crop 16 wide gives 48 pixels, shown as 24
    // points.
    out.setDevicePixelRatio(2.0);
    return out;
}

QImage image(const QString& spec)
{
    return image(spec, SharedConfig::icon(), SharedConfig::sprites());
}

Sequence sequence(bool sleeping, const IconSheet& icon, const SpriteSheet& sprites)
{
    const IconSheet::Seq& seq = sleeping ? icon.sleep : icon.awake;
    Sequence out;
    out.fps = seq.fps;
    // A frame repeated in the sequence shares one image, so showing it again
    // can be skipped.
    std::map<std::string, QImage> drawn;
    for (const std::string& spec : seq.frames) {
        auto it = drawn.find(spec);
        if (it == drawn.end())
            it = drawn.emplace(spec, image(QString::fromStdString(spec), icon, sprites)).first;
        // A frame that cannot be drawn shortens the loop. Its null image stays in the map, so a
        // repeat is not tried again.
        if (!it->second.isNull())
            out.images.push_back(it->second);
    }
    return out;
}

Sequence sequence(bool sleeping)
{
    return sequence(sleeping, SharedConfig::icon(), SharedConfig::sprites());
}

} // namespace MenuBarIcon

MenuBarIconAnimator::MenuBarIconAnimator(Options options)
    : o_(std::move(options))
{
    if (!o_.sequence)
        o_.sequence = [](bool sleeping) { return MenuBarIcon::sequence(sleeping); };
    if (!o_.reduceMotion)
        o_.reduceMotion = [] { return ReduceMotion::shared().on(); };
    timer_ = o_.timer ? std::move(o_.timer) : std::make_unique<QtTimer>();
    // Set before the refresh() at the end, which may already start the timer.
    timer_->onTick = [this] { tick(); };
    if (o_.observeSystem) {
        connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, &MenuBarIconAnimator::refresh);
        // Going to sleep and waking (logind); nothing happens where there is none.
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"), this, SLOT(refresh()));
    }
    // Runs last because it uses the callbacks and the timer filled in above.
    refresh();
}

MenuBarIconAnimator::~MenuBarIconAnimator()
{
    timer_->stop();
}

void MenuBarIconAnimator::refresh()
{
    // Stopped first, so that the timer stays off when the conditions below do not allow animation.
    timer_->stop();
    animating_ = false;
    MenuBarIcon::Sequence seq = o_.sequence(sleeping_);
    images_ = std::move(seq.images);
    index_ = 0;
    // Forgets the last picture, so showCurrent hands over the first frame even if it is the one
    // already shown.
    shownKey_ = 0;
    showCurrent();
    const bool visible = !o_.visible || o_.visible();
    // A single image has nothing to step to, and the rate must be positive and finite to be
    // divided by below.
    if (images_.size() >= 2 && !o_.reduceMotion() && visible && seq.fps > 0 && std::isfinite(seq.fps)) {
        // A rate of 4 gives 250 ms. Rates too high for whole milliseconds would round to 0 and are
        // held at 1.
        intervalMs_ = std::max(1, int(std::lround(1000.0 / seq.fps)));
        animating_ = true;
        run_ = framesUntilChange();
        timer_->start(intervalMs_ * run_);
    }
}

int MenuBarIconAnimator::framesUntilChange() const
{
    // Needs at least one image. For pictures A A A B the result is 3 at index 0 and 1 at index 3,
    // where the search wraps round to A. If all are equal it stops at the number of images.
    const int count = int(images_.size());
    const qint64 key = images_[size_t(index_)].cacheKey();
    int run = 1;
    while (run < count && images_[size_t((index_ + run) % count)].cacheKey() == key)
        ++run;
    return run;
}

void MenuBarIconAnimator::tick()
{
    // Also keeps the remainder below from dividing by zero.
    if (images_.empty())
        return;
    // The timer wakes only when the picture changes: an awake cat's icon
    // blinks once in a while and sits still in between.
    index_ = (index_ + run_) % int(images_.size());
    showCurrent();
    if (!animating_)
        return;
    const int run = framesUntilChange();
    // The timer repeats by itself, so it is restarted only for a new wait. With A A A B at 250 ms,
    // A stays for 750 ms and B for 250 ms.
    if (run != run_) {
        run_ = run;
        timer_->start(intervalMs_ * run_);
    }
}

void MenuBarIconAnimator::showCurrent()
{
    if (images_.empty() || !o_.show)
        return;
    const QImage& image = images_[size_t(index_)];
    // The same frame again (most ticks of the awake loop): nothing to redraw.
    if (image.cacheKey() == shownKey_)
        return;
    // Noted before the call, so the key is already current while show runs.
    shownKey_ = image.cacheKey();
    o_.show(image);
}
