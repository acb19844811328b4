#pragma once
// The rules of the cat's mischief: which act, for how long, and whether the
// acts that touch other applications may do so now. What they touch is the
// platform's MischiefPort; trust is the platform's accessibility consent.
#include "config/BehaviorConfig.h"
#include "platform/Geometry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QRandomGenerator;

namespace Mischief {

inline const QString blockCursor = QStringLiteral("block_cursor");
inline const QString sprawl = QStringLiteral("sprawl");
inline const QString pushWindow = QStringLiteral("push_window");
inline const QString keyboardWalk = QStringLiteral("keyboard_walk");

// Points a push moves the window per frame, and how far it goes in all.
constexpr double pushStep = 1.5;
constexpr double pushDistance = 160;
// Seconds between two typed characters, and the longest push and walk.
constexpr double keyInterval = 0.18;
constexpr double pushSeconds = 6;
constexpr double walkSeconds = 10;

// The list for this boredom: the last intensity level whose threshold it
// reaches; none reached gives "block_cursor" alone.
std::vector<QString> actsFor(const std::vector<BehaviorConfig::Intensity>& intensity, double boredom);
// One act drawn from that list; an empty list gives "block_cursor".
QString chooseAct(const std::vector<BehaviorConfig::Intensity>& intensity, double boredom, QRandomGenerator& rng);

// What the desktop allows now, asked only when the act needs it.
struct Possible {
    std::function<bool()> focusedWindow;
    std::function<bool()> keyboardWalk;
    bool windows = false; // other applications' windows are on screen
};
// A push without a window, or a walk that may not type, sprawls instead; a
// sprawl without windows blocks the cursor.
QString fallBack(QString act, const Possible& possible);

// How long a drawn act lasts: 12 to 25 s, at most the configured longest.
double drawnSeconds(double maxAnnoySeconds, QRandomGenerator& rng);

// The active window of another application, not full screen, with its frame
// in screen coordinates (y up). Needs the user's accessibility consent.
struct FocusedWindow {
    std::uint32_t id = 0;
    Rect frame;
};
std::optional<FocusedWindow> focusedWindow();

// Whether one character may be typed now: consent, nobody else holding the
// keyboard, no key or button held by the user, another application's window
// active (and still the given one, when given) whose class is not blocked, and
// a focused object whose role is allowed and is neither password text nor a
// terminal. Anything unknown is a no.
bool canWalkOnKeyboard(const BehaviorConfig::KeyboardWalk& kb, std::optional<std::uint32_t> window = std::nullopt);

// The characters of one walk: between minChars and maxChars of them, in runs
// of one to three equal characters drawn from the keys.
QString pawString(const BehaviorConfig::KeyboardWalk& kb, QRandomGenerator& rng);
// Takes the first character (a whole code point) off the front of `keys`.
QString takeCharacter(QString& keys);

} // namespace Mischief
