#pragma once
// How a friend's cat looks on this desktop: its colours, its name tag and which
// animation it plays. Also used by the cat house's visit album.
#include "cat_core/host/CatCore.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace GuestLook {

// The skin's palette when this machine knows the skin, else the coat's when the
// sheet has it, else the default palette. The host's wardrobe rules do not apply.
Palette palette(const std::optional<QString>& coat, const std::optional<QString>& skin);
Palette palette(const std::optional<QString>& coat, const std::optional<QString>& skin, const SpriteSheet& sheet,
                const SkinCatalog& skins);
// The coat "cheese", else the coat whose name sorts first.
Palette defaultPalette();
Palette defaultPalette(const SpriteSheet& sheet);

// The alias trimmed; the localised default name when nothing is left.
QString labelText(const QString& alias);

// The animation for a pose and the guest brain's act.
const char* animation(CatCore::State state, int moving, std::uint32_t act);

// The engine seed of an arrival: whole seconds since 1970 (saturated), low 32
// bits, lowest bit set.
std::uint32_t seed(double arrivedSecondsSince1970);

} // namespace GuestLook
