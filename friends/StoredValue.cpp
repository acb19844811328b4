/*
 * Parks an undecodable stored value under a time-stamped side key and leaves the original entry in
 * place.
 */
#include "friends/StoredValue.h"

QString setAsideStoredValue(Defaults& defaults, const QString& key, const QDateTime& now)
{
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString side = key + QStringLiteral(".unreadable-") + stamp;
    // Copies made within the same millisecond would share a name, so the second ends in -2 and the
    // third in -3.
    for (int n = 2; defaults.hasStoredValue(side); ++n)
        side = key + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    defaults.setValue(side, defaults.value(key));
    defaults.flush();
    qWarning("Friends: the stored value \"%s\" could not be read; kept it as \"%s\"", qPrintable(key),
             qPrintable(side));
    return side;
}
