/*
 * Turns configuration, screen readings and service state into the texts, position and status of
 * the question panel. A typed question first goes through the keyword match in AskIntent, and only
 * a match makes contextFor take a new reading. Chips work from two readings instead: offeredChips
 * filters by an earlier snapshot, and chipContext later prefers the fresh one. For these screen
 * texts an empty string counts as missing, which present() decides. No state is kept between
 * calls.
 */
#include "ask/TalkRules.h"

#include <cmath>

namespace AskIntent {

namespace {
// The language tag plays no part: a question is checked against the words of every language. The
// caller must pass text already in lower case, since just the words are lowered here. A match may
// lie inside a longer word, so an entry "here" is also found in "where".
bool anyIn(const QString& lowered, const std::map<std::string, std::vector<std::string>>& lists)
{
    for (const auto& [lang, words] : lists) {
        for (const std::string& word : words) {
            const QString w = QString::fromStdString(word).toLower();
            // An empty entry would be contained in every question and make each one ask for the
            // screen.
            if (!w.isEmpty() && lowered.contains(w))
                return true;
        }
    }
    return false;
}
} // namespace

Need needs(const QString& question, const AskConfig& config)
{
    const QString q = question.toLower();
    return {anyIn(q, config.contextHints.spot), anyIn(q, config.contextHints.window)};
}

} // namespace AskIntent

namespace TalkRules {

const QString kNoScreenInfo = QStringLiteral(
    "No on-screen information could be read (the desktop's accessibility support may be off). "
    "Say that briefly instead of guessing.");
const QString kSiteURL = QStringLiteral("https://mewdrift.invalid");

Point panelOrigin(const Rect& cat, Size panel, const std::vector<ScreenFrames>& screens)
{
    Rect vf;
    if (!screens.empty()) {
        // The first screen stands in when the cat touches none of them.
        vf = screens.front().visibleFrame;
        for (const ScreenFrames& s : screens) {
            if (s.frame.intersects(cat)) {
                vf = s.visibleFrame;
                break;
            }
        }
    }
    const double w = panel.width, h = panel.height;
    double y = cat.minY() - h - 6;
    double x = cat.midX() - w * 0.5;
    // With a 428 by 70 panel, a 64 by 48 cat at (900, 40) and a visible frame starting at y 40,
    // below would be 40 - 70 - 6 = -36. The panel goes to the right at x 964 + 8 = 972, and the
    // clamp then lifts y from 40 to 48.
    if (y < vf.minY() + 8) {
        y = cat.minY();
        x = cat.maxX() + 8;
        if (x + w > vf.maxX() - 8)
            x = cat.minX() - w - 8;
    }
    // The upper bounds come last so they win on a screen too small for the panel.
    x = std::max(x, vf.minX() + 8);
    x = std::min(x, vf.maxX() - w - 8);
    y = std::max(y, vf.minY() + 8);
    y = std::min(y, vf.maxY() - h - 8);
    return {x, y};
}

namespace {
const QString kFrontWindow = QStringLiteral("Front window:\n");

bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }
} // namespace

// A question that needs the spot gets the window's lines as well, while one that needs just the
// window leaves the spot out. The reading's clipboard is not used.
std::optional<QString> contextFor(const QString& question, const AskConfig& config,
                                  const std::function<ContextTexts()>& read)
{
    const AskIntent::Need need = AskIntent::needs(question, config);
    if (!need.spot && !need.window)
        return std::nullopt;
    // Calling an empty std::function would throw, so a missing `read` counts as a reading without
    // texts and ends in kNoScreenInfo.
    const ContextTexts now = read ? read() : ContextTexts{};
    QStringList parts;
    if (need.spot && present(now.spot))
        parts << *now.spot;
    if (present(now.window))
        parts << kFrontWindow + *now.window;
    if (parts.isEmpty())
        return kNoScreenInfo;
    return parts.join(QStringLiteral("\n\n"));
}

std::optional<QString> voiceContext()
{
    return std::nullopt;
}

// The fresh text can be gone by the time a chip is used, so the snapshot that got it offered is
// the fallback. Any other value of `needs` gives no context, matching offeredChips, which lets
// such chips through.
std::optional<QString> chipContext(const AskConfig::Chip& chip, const ContextTexts& fresh,
                                   const ContextTexts& snapshot)
{
    auto pick = [](const std::optional<QString>& a, const std::optional<QString>& b) {
        return present(a) ? a : (present(b) ? b : std::nullopt);
    };
    if (chip.needs == "clipboard")
        return pick(fresh.clipboard, snapshot.clipboard);
    if (chip.needs == "window")
        return pick(fresh.window, snapshot.window);
    if (chip.needs == "spot")
        return pick(fresh.spot, snapshot.spot);
    return std::nullopt;
}

std::vector<AskConfig::Chip> offeredChips(const std::vector<AskConfig::Chip>& chips,
                                          const ContextTexts& snapshot)
{
    std::vector<AskConfig::Chip> out;
    for (const AskConfig::Chip& chip : chips) {
        if (chip.needs == "clipboard" && !present(snapshot.clipboard))
            continue;
        if (chip.needs == "window" && !present(snapshot.window))
            continue;
        if (chip.needs == "spot" && !present(snapshot.spot))
            continue;
        out.push_back(chip);
    }
    return out;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Trailing slashes go so that exactly one joins the path. Korean lives at the root, and other
// languages get their own folder before "/privacy/".
QUrl privacyURL(const QString& siteURL, Lang lang)
{
    QString base = siteURL;
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (lang != Lang::ko)
        base += QLatin1Char('/') + rawValue(lang);
    base += QStringLiteral("/privacy/");
    // Strict mode rejects a malformed address instead of repairing it, and the caller then gets an
    // empty QUrl.
    const QUrl url(base, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

// Minutes are not folded into hours and fractions are dropped: 75.9 gives "1:15" and 3661 gives
// "61:01".
QString clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The cap keeps a huge finite value within qint64, where the cast would otherwise be
    // undefined.
    const qint64 whole = qint64(std::min(seconds, 9.0e15));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

// The order of the tests is the priority. A missing key hides even an answer or a failure, so
// moving a test changes what the user sees.
Status status(const StatusInputs& in)
{
    if (in.problem)
        return Status::MicProblem;
    if (in.recording)
        return Status::Recording;
    if (in.voiceTooShort)
        return Status::TooShort;
    if (in.axBlocked && !in.trusted)
        return Status::ScreenBlocked;
    if (!in.hasKey)
        return Status::NoKey;
    switch (in.state.kind) {
    case AskService::State::Kind::Failed:
        return Status::Failed;
    case AskService::State::Kind::Loading:
        return Status::Loading;
    case AskService::State::Kind::Answer:
        return Status::Answer;
    case AskService::State::Kind::Idle:
        break;
    }
    // This tests whether a count is known, not its value, so a remaining count of 0 is still
    // shown.
    return in.hosted && in.remaining ? Status::Remaining : Status::None;
}

QString problemText(VoiceRecorder::Problem problem, const std::optional<QString>& detail)
{
    QString key;
    switch (problem) {
    case VoiceRecorder::Problem::micDenied:
        key = QStringLiteral("ask.mic.denied");
        break;
    case VoiceRecorder::Problem::noDevice:
        key = QStringLiteral("ask.mic.nodevice");
        break;
    case VoiceRecorder::Problem::unavailable:
        key = QStringLiteral("ask.mic.unavailable");
        break;
    }
    QString text = L10n::t(key);
    if (detail)
        text += QStringLiteral(" (") + *detail + QLatin1Char(')');
    return text;
}

// Loading speaks without a line, and an answer is spoken in full. Failures other than Network and
// Limit share the "oops" line.
Reaction reaction(const AskService::State& state)
{
    switch (state.kind) {
    case AskService::State::Kind::Loading:
        return {true, std::nullopt};
    case AskService::State::Kind::Answer:
        return {true, state.text};
    case AskService::State::Kind::Failed: {
        QString key = QStringLiteral("ask.cat.oops");
        if (state.failure.kind == AskFailure::Kind::Network)
            key = QStringLiteral("ask.cat.offline");
        else if (state.failure.kind == AskFailure::Kind::Limit)
            key = QStringLiteral("ask.cat.limit");
        return {true, L10n::t(key)};
    }
    case AskService::State::Kind::Idle:
        break;
    }
    return {};
}

} // namespace TalkRules
