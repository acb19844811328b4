#pragma once
// Reading a JSON value the program keeps as data in the user defaults, without
// ever losing one it cannot read.
#include "platform/Defaults.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Copies the value under `key` to "<key>.unreadable-<UTC time>" and writes the
// defaults at once, so the next save under `key` loses nothing. Answers the side
// key.
QString setAsideStoredValue(Defaults& defaults, const QString& key, const QDateTime& now);

// The decoded value under `key`; none when there is none or it does not decode,
// in which case the stored bytes are set aside first.
template <class T, class Decode>
std::optional<T> readStoredValue(Defaults& defaults, const QString& key, const QDateTime& now, Decode decode)
{
    if (!defaults.hasStoredValue(key))
        return std::nullopt;
    if (const std::optional<QByteArray> bytes = defaults.dataValue(key)) {
        if (std::optional<T> v = decode(*bytes))
            return v;
    }
    setAsideStoredValue(defaults, key, now);
    return std::nullopt;
}
