#pragma once
// The one error value of the Ask feature; its text key is "ask.err." + raw value.
#include <QString>

#include <optional>

struct AskFailure {
    enum class Kind {
        NoKey,
        Auth,
        Model,
        Rate,
        Network,
        Server,
        Empty,
        TooLong,
        Limit,
        AudioUnavailable,
        AudioTooLong,
        AudioBad,
    };

    Kind kind = Kind::Server;

    static QString rawValue(Kind k);
    static std::optional<Kind> kindFromRawValue(const QString& raw);

    QString rawValue() const { return rawValue(kind); }
    QString textKey() const { return QStringLiteral("ask.err.") + rawValue(); }
    // The chat bar offers a way to the Ask settings for these.
    bool needsSettings() const;

    friend bool operator==(const AskFailure& a, const AskFailure& b) { return a.kind == b.kind; }
};
