/*
 * Answers each question about a guest's look with a chain of tests in which the first match wins
 * and the last step is a default, so unknown names still give a usable result. The short palette
 * overloads pass the shared sheet and catalogue to the long ones. Nothing is stored between calls.
 */
#include "cat/GuestLook.h"

#include "config/L10n.h"
#include "config/SharedConfig.h"

#include <cmath>
#include <limits>

namespace GuestLook {

Palette palette(const std::optional<QString>& coat, const std::optional<QString>& skin)
{
    return palette(coat, skin, SharedConfig::sprites(), SharedConfig::skins());
}

Palette palette(const std::optional<QString>& coat, const std::optional<QString>& skin, const SpriteSheet& sheet,
                const SkinCatalog& skins)
{
    // An unknown skin id does not end the search: the coat is tried next, then the default.
    if (skin) {
        const std::string id = skin->toStdString();
        for (const SkinCatalog::Skin& s : skins.skins)
            if (s.id == id)
                return s.palette;
    }
    if (coat) {
        const auto it = sheet.coats.find(coat->toStdString());
        if (it != sheet.coats.end())
            return it->second;
    }
    return defaultPalette(sheet);
}

Palette defaultPalette()
{
    return defaultPalette(SharedConfig::sprites());
}

Palette defaultPalette(const SpriteSheet& sheet)
{
    const auto it = sheet.coats.find("cheese");
    if (it != sheet.coats.end())
        return it->second;
    // The sheet loader guarantees at least one coat; the map is sorted by name.
    return sheet.coats.empty() ? Palette{} : sheet.coats.begin()->second;
}

QString labelText(const QString& alias)
{
    const QString t = alias.trimmed();
    return t.isEmpty() ? L10n::t(QStringLiteral("guest.default")) : t;
}

// The order of the tests matters: state comes before movement, so a cat in the air with moving ==
// 2 plays "fall", not "run". The act counts only for a cat that neither walks nor runs.
const char* animation(CatCore::State state, int moving, std::uint32_t act)
{
    using S = CatCore::State;
    if (state == S::air)
        return "fall";
    if (state == S::flying)
        return "run";
    if (state == S::climb)
        return "walk";
    if (moving == 2)
        return "run";
    if (moving == 1)
        return "walk";
    if (act == 3 || act == 6)
        return "sit";
    if (act == 4)
        return "groom";
    if (act == 5)
        return "sleep";
    return "idle";
}

std::uint32_t seed(double seconds)
{
    std::int64_t whole = 0;
    // NaN and values beyond the 64-bit range are caught first, because converting them to an
    // integer is undefined.
    if (std::isnan(seconds))
        whole = 0;
    else if (seconds >= 9.2e18)
        whole = std::numeric_limits<std::int64_t>::max();
    else if (seconds <= -9.2e18)
        whole = std::numeric_limits<std::int64_t>::min();
    else
        whole = std::int64_t(std::trunc(seconds));
    // Setting the lowest bit keeps the seed from being 0. For example, 1700000000.9 is cut to
    // 1700000000 and becomes 1700000001, the same seed as an arrival one second later.
    return std::uint32_t(std::uint64_t(whole) & 0xffffffffu) | 1u;
}

} // namespace GuestLook
