#pragma once
// The wardrobe rule: how putting on a coat or a skin changes the stored wardrobe.
#include <QString>
#include <QStringList>

#include <optional>

// What to put on: a coat name of the sprite sheet or a skin id of the catalogue.
struct WearTarget {
    enum class Kind { coat, skin };
    Kind kind = Kind::coat;
    QString name; // coat name or skin id

    static WearTarget coat(const QString& name) { return {Kind::coat, name}; }
    static WearTarget skin(const QString& id) { return {Kind::skin, id}; }
    bool operator==(const WearTarget&) const = default;
};

// How a change is charged.
enum class WearVerdict { refused, free, costsChange, noOp };

// A snapshot of the wardrobe.
struct WearState {
    QString coat;
    std::optional<QString> equippedSkin;
    qint64 skinChangesLeft = 0;
    QStringList skinsWorn; // each id once, in the order first worn

    bool operator==(const WearState&) const = default;
};

namespace SkinRule {

// The state after wearing `target` under `verdict`; nothing for noOp.
// Pure: the caller decides budget and availability.
std::optional<WearState> apply(const WearState& state, const WearTarget& target, WearVerdict verdict);

} // namespace SkinRule
