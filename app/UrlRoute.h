#pragma once
// What a link of the program's own scheme asks for: "invite" opens the cat
// house and may hand over an invite code, "open" opens the cat house, anything
// else does nothing. Pure rules, no Qt event loop.
#include <QString>

#include <optional>

struct UrlRoute {
    bool openHouse = false;
    // The invite code, trimmed and upper-cased, when it has the right form.
    std::optional<QString> code;

    friend bool operator==(const UrlRoute&, const UrlRoute&) = default;
};

// Links longer than this are not ours; they are dropped unread.
inline constexpr int kMaxUrlLength = 4096;

// "MWDR-XXXX-XXXX" from the 32-character alphabet without I, O, 0 and 1.
bool isInviteCode(const QString& code);

// Where a link leads. The host is compared exactly (case-sensitively); the
// first "code" query item counts, even when it has no value.
UrlRoute routeUrl(const QString& text);
