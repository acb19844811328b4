/*
 * Holds the decisions behind an act of mischief and keeps no state; the caller passes in the
 * random source. chooseAct() draws from the level that actsFor() finds, fallBack() trades an act
 * the desktop does not allow for a milder one, and drawnSeconds() limits its length.
 * focusedWindow() and canWalkOnKeyboard() ask the platform afresh, so their answers hold only for
 * the moment of the call.
 */
#include "cat/Mischief.h"

#include "platform/Platform.h"

#include <QRandomGenerator>

#include <algorithm>

namespace Mischief {

std::vector<QString> actsFor(const std::vector<BehaviorConfig::Intensity>& intensity, double boredom)
{
    // The search runs from the back, so the levels must be listed by rising threshold: with 0, 30
    // and 60, a boredom of 45 picks the 30 level. A level without acts returns an empty list,
    // which chooseAct() handles.
    for (auto it = intensity.rbegin(); it != intensity.rend(); ++it) {
        if (it->minBoredom <= boredom) {
            std::vector<QString> acts;
            for (const std::string& a : it->annoys)
                acts.push_back(QString::fromStdString(a));
            return acts;
        }
    }
    return {blockCursor};
}

QString chooseAct(const std::vector<BehaviorConfig::Intensity>& intensity, double boredom, QRandomGenerator& rng)
{
    const std::vector<QString> acts = actsFor(intensity, boredom);
    if (acts.empty())
        return blockCursor;
    return acts[std::size_t(rng.bounded(quint32(acts.size())))];
}

QString fallBack(QString act, const Possible& possible)
{
    // The tests run in this order so that one pass can fall twice: push_window becomes sprawl, and
    // without windows sprawl becomes block_cursor. An unset callback counts as a no.
    if (act == pushWindow && !(possible.focusedWindow && possible.focusedWindow()))
        act = sprawl;
    if (act == keyboardWalk && !(possible.keyboardWalk && possible.keyboardWalk()))
        act = sprawl;
    if (act == sprawl && !possible.windows)
        act = blockCursor;
    return act;
}

double drawnSeconds(double maxAnnoySeconds, QRandomGenerator& rng)
{
    // The draw is at least 12 and below 25; a limit of 8 makes every act last 8 seconds.
    return std::min(12 + rng.generateDouble() * 13, maxAnnoySeconds);
}

std::optional<FocusedWindow> focusedWindow()
{
    if (!Platform::accessibility().isTrusted())
        return std::nullopt;
    const std::optional<ActiveWindow> w = Platform::mischief().activeWindow();
    if (!w || w->fullScreen || w->frame.width <= 0 || w->frame.height <= 0)
        return std::nullopt;
    return FocusedWindow{w->id, Platform::screens().space().toScreen(w->frame)};
}

bool canWalkOnKeyboard(const BehaviorConfig::KeyboardWalk& kb, std::optional<std::uint32_t> window)
{
    if (!Platform::accessibility().isTrusted())
        return false;
    MischiefPort& port = Platform::mischief();
    // XTest adds its keys to whatever the user holds: a letter under Ctrl
    // would be a shortcut in their application.
    if (port.keyboardGrabbed() || port.inputHeld())
        return false;
    const std::optional<ActiveWindow> w = port.activeWindow();
    if (!w || (window && w->id != *window))
        return false;
    const std::string cls = w->wmClass.toStdString();
    if (std::find(kb.blockedBundleIds.begin(), kb.blockedBundleIds.end(), cls) != kb.blockedBundleIds.end())
        return false;
    const std::optional<QString> role = port.focusedRole(w->id);
    // These two roles are refused before the allowed list is read, so the configuration cannot
    // switch them on.
    if (!role || *role == QLatin1String("password text") || *role == QLatin1String("terminal"))
        return false;
    const std::string r = role->toStdString();
    return std::find(kb.allowedRoles.begin(), kb.allowedRoles.end(), r) != kb.allowedRoles.end();
}

QString pawString(const BehaviorConfig::KeyboardWalk& kb, QRandomGenerator& rng)
{
    // Split into whole code points, so that a key outside the basic plane is drawn as one
    // character and not as half a pair.
    const QList<uint> keys = QString::fromStdString(kb.keys).toUcs4();
    if (keys.isEmpty() || kb.maxChars < kb.minChars)
        return {};
    // Both ends are included: 3 to 5 gives a span of 3, and a draw of 0 to 2 makes the count 3, 4
    // or 5.
    const qint64 span = kb.maxChars - kb.minChars + 1;
    const qint64 count = kb.minChars + qint64(rng.bounded(quint64(std::max<qint64>(span, 1))));
    QString out;
    qint64 length = 0;
    while (length < count) {
        const uint c = keys[qsizetype(rng.bounded(quint32(keys.size())))];
        const qint64 run = 1 + rng.bounded(3);
        // The last run is cut to fit: with a count of 5, two runs of 3 add 3 and then 2
        // characters.
        for (qint64 i = 0; i < std::min(run, count - length); ++i)
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        length += std::min(run, count - length);
    }
    return out;
}

QString takeCharacter(QString& keys)
{
    if (keys.isEmpty())
        return {};
    // A surrogate pair is taken as two units; a lone surrogate goes as one, so a non-empty string
    // gets shorter with each call.
    const qsizetype n = keys.size() > 1 && keys[0].isHighSurrogate() && keys[1].isLowSurrogate() ? 2 : 1;
    const QString c = keys.left(n);
    keys.remove(0, n);
    return c;
}

} // namespace Mischief
