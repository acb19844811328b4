/*
 * Chooses between three sentence shapes by which counts reach 1, then words the choice in the
 * asked language. The case with neither is settled before the switch, so each language only tests
 * for a missing count and otherwise names both.
 */
#include "cat/LifeRecord.h"

namespace LifeRecord {

std::optional<QString> summary(qint64 talks, qint64 feeds, Lang lang)
{
    const bool hasTalks = talks >= 1;
    const bool hasFeeds = feeds >= 1;
    if (!hasTalks && !hasFeeds)
        return std::nullopt;
    const QString t = QString::number(talks);
    const QString f = QString::number(feeds);

    switch (lang) {
    case Lang::en: {
        const QString times = t + (talks == 1 ? QStringLiteral(" time") : QStringLiteral(" times"));
        const QString treats = f + (feeds == 1 ? QStringLiteral(" treat") : QStringLiteral(" treats"));
        if (!hasFeeds)
            return QStringLiteral("We talked ") + times + QStringLiteral(".");
        if (!hasTalks)
            return QStringLiteral("I had ") + treats + QStringLiteral(".");
        return QStringLiteral("We talked ") + times + QStringLiteral(", and I had ") + treats + QStringLiteral(".");
    }
    case Lang::ko:
        if (!hasFeeds)
            return QStringLiteral("우리 ") + t + QStringLiteral("번 이야기했어");
        if (!hasTalks)
            return QStringLiteral("간식 ") + f + QStringLiteral("번 먹었어");
        return QStringLiteral("우리 ") + t + QStringLiteral("번 이야기했고, 간식 ") + f + QStringLiteral("번 먹었어");
    case Lang::ja:
        if (!hasFeeds)
            return t + QStringLiteral("回おしゃべりしたよ");
        if (!hasTalks)
            return QStringLiteral("おやつを") + f + QStringLiteral("回食べたよ");
        return t + QStringLiteral("回おしゃべりして、おやつを") + f + QStringLiteral("回食べたよ");
    }
    // Reached only by a Lang value that no case names.
    return std::nullopt;
}

} // namespace LifeRecord
