#pragma once
// The chat bar's and the Ask panel's decisions as plain functions over plain
// data: where the panel goes, whether a question needs the screen, which
// context text a question carries, which chips are offered, the privacy
// address and which single status the bar shows. The widgets only call these.
#include "ask/AskService.h"
#include "ask/VoiceRecorder.h"
#include "config/AskConfig.h"
#include "config/L10n.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

// Whether a typed question is about the screen: keyword lists of every
// configured language, matched case-insensitively as substrings.
namespace AskIntent {
struct Need {
    bool spot = false;   // what lies under the cat
    bool window = false; // the front window
    friend bool operator==(const Need&, const Need&) = default;
};
Need needs(const QString& question, const AskConfig& config);
} // namespace AskIntent

namespace TalkRules {

// What one reading of the screen offers as text: the clipboard, the front
// window's lines and the text under the cat with its heading.
struct ContextTexts {
    std::optional<QString> clipboard;
    std::optional<QString> window; // the window's lines, no heading
    std::optional<QString> spot;   // "App: …\nText under the cat: …"
};

// Sent when a question needs the screen and nothing could be read.
extern const QString kNoScreenInfo;
// The program's web site, whose privacy page the quick menu links.
extern const QString kSiteURL;

// The panel's origin (screen coordinates, y up) for a cat frame: centred 6
// below the cat, else beside it, kept 8 inside the visible frame of the
// screen the cat is on; the right and top margins win on a small screen.
Point panelOrigin(const Rect& catFrame, Size panel, const std::vector<ScreenFrames>& screens);

// The context of a typed question; `read` captures anew and is called at most
// once, and not at all when the question needs no screen.
std::optional<QString> contextFor(const QString& question, const AskConfig& config,
                                  const std::function<ContextTexts()>& read);
// The context of a spoken question. No screen text goes with it: the user
// never said the question was about the screen.
std::optional<QString> voiceContext();
// A chip's context: the fresh reading first, the snapshot for what it lacks.
std::optional<QString> chipContext(const AskConfig::Chip& chip, const ContextTexts& fresh,
                                   const ContextTexts& snapshot);
// The chips worth offering for a snapshot, in configuration order.
std::vector<AskConfig::Chip> offeredChips(const std::vector<AskConfig::Chip>& chips,
                                          const ContextTexts& snapshot);
// The privacy page for a language; empty when the site does not make a
// web address.
QUrl privacyURL(const QString& siteURL, Lang lang);
// Only web addresses are handed to the browser.
bool isWebAddress(const QUrl& url);

// Whole seconds as "m:ss"; not finite or negative reads as 0:00 and values
// past a day of minutes are capped.
QString clock(double seconds);

// The single thing the status line shows, most pressing first.
enum class Status {
    None,
    MicProblem,
    Recording,
    TooShort,
    ScreenBlocked,
    NoKey,
    Failed,
    Loading,
    Remaining, // idle, relay chosen, count known
    Answer,
};
struct StatusInputs {
    std::optional<VoiceRecorder::Problem> problem;
    bool recording = false;
    bool voiceTooShort = false;
    bool axBlocked = false;
    bool trusted = false;
    bool hasKey = true;
    AskService::State state;
    bool hosted = true;
    std::optional<qint64> remaining;
};
Status status(const StatusInputs& in);
inline bool hasStatus(const StatusInputs& in) { return status(in) != Status::None; }
// The text of a microphone problem, with its detail in parentheses.
QString problemText(VoiceRecorder::Problem problem, const std::optional<QString>& detail);

// What the cat says when the service's state changes; none for idle.
struct Reaction {
    bool speak = false;
    std::optional<QString> line; // none: the thinking dots
};
Reaction reaction(const AskService::State& state);

} // namespace TalkRules
