#pragma once
// The one-sentence summary of a finished life: how often we talked and how many
// treats the cat had.
#include "config/L10n.h"

#include <QString>

#include <optional>

namespace LifeRecord {

// The sentence in `lang`, or nothing when both counts are below 1.
std::optional<QString> summary(qint64 talks, qint64 feeds, Lang lang);

} // namespace LifeRecord
