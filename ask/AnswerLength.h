/*
 * Ties each length to its text in one switch, which the reverse lookup reuses by trying
 * kAllAnswerLengths in turn. A new length needs a case and an array entry.
 */
#pragma once
// How long the cat's answers are: stored under "askLength", sent as "length".
#include <QString>

#include <array>
#include <optional>

enum class AnswerLength { Short, Normal, Long };

inline constexpr std::array<AnswerLength, 3> kAllAnswerLengths{AnswerLength::Short, AnswerLength::Normal,
                                                              AnswerLength::Long};

inline QString rawValue(AnswerLength l)
{
    switch (l) {
    case AnswerLength::Short: return QStringLiteral("short");
    case AnswerLength::Normal: return QStringLiteral("normal");
    case AnswerLength::Long: return QStringLiteral("long");
    }
    return QStringLiteral("normal");
}

inline std::optional<AnswerLength> answerLengthFromRawValue(const QString& raw)
{
    // The match is exact: "short" gives Short, "Short" gives nullopt.
    for (AnswerLength l : kAllAnswerLengths)
        if (rawValue(l) == raw)
            return l;
    return std::nullopt;
}
