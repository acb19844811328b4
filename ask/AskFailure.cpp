/*
 * Translates failure kinds to their text names and back through one shared table, so the two
 * directions cannot drift apart.
 */
#include "ask/AskFailure.h"

#include <array>
#include <utility>

namespace {

using K = AskFailure::Kind;

// The count is part of the type: a new kind needs its own row and a larger number here.
constexpr std::array<std::pair<K, const char*>, 12> kRaw{{
    {K::NoKey, "noKey"},
    {K::Auth, "auth"},
    {K::Model, "model"},
    {K::Rate, "rate"},
    {K::Network, "network"},
    {K::Server, "server"},
    {K::Empty, "empty"},
    {K::TooLong, "tooLong"},
    {K::Limit, "limit"},
    {K::AudioUnavailable, "audioUnavailable"},
    {K::AudioTooLong, "audioTooLong"},
    {K::AudioBad, "audioBad"},
}};

} // namespace

QString AskFailure::rawValue(Kind k)
{
    for (const auto& [kind, raw] : kRaw)
        if (kind == k)
            return QString::fromLatin1(raw);
    // Only a kind without a row gets here.
    return QStringLiteral("server");
}

std::optional<AskFailure::Kind> AskFailure::kindFromRawValue(const QString& raw)
{
    for (const auto& [kind, r] : kRaw)
        if (raw == QLatin1String(r))
            return kind;
    return std::nullopt;
}

bool AskFailure::needsSettings() const
{
    return kind == K::NoKey || kind == K::Auth || kind == K::Model || kind == K::Limit;
}
