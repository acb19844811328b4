#pragma once
// The picture card's text, file names, share text and posting addresses: pure
// functions, so the album and the visit album build them the same way.
#include "cat/AlbumEntry.h"
#include "config/L10n.h"
#include "friends/VisitRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>
#include <vector>

// One card's five text lines.
struct FrameLines {
    QString title;
    QString together;
    std::optional<QString> summary;
    QString date;
    QString site;
    bool operator==(const FrameLines&) const = default;
};

namespace FrameShare {

// Deployment values: the program's web site and the posting pages of the two
// services. Reserved names until a real site is configured.
inline const QString siteHost = QStringLiteral("mewdrift.invalid");
inline const QString siteBase = QStringLiteral("https://mewdrift.invalid/");
inline const QString xIntent = QStringLiteral("https://x.invalid/intent/tweet");
inline const QString threadsIntent = QStringLiteral("https://threads.invalid/intent/post");

struct Placement {
    int k = 1;
    std::vector<int> xs;
    int y = 0;
    bool operator==(const Placement&) const = default;
};

// Integer scale and left/top edges of `count` sprites of w×h pixels in the art area.
Placement placement(int count, int w, int h);

// "%04d-%02d-%02d" of the Gregorian date of `at` in `zone` (local time by default).
QString date(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The rounded hours of a life as shown: halves away from zero, never negative.
qint64 shownHours(double hours);

FrameLines lines(const AlbumEntry& entry, const QString& title, Lang lang,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
FrameLines visitLines(const VisitLogEntry& entry, Lang lang, const QTimeZone& zone = QTimeZone::systemTimeZone());

QString fileName(qint64 life);
QString visitFileName(const QString& id);

QString shareText(const FrameLines& lines, Lang lang);
QString url(Lang lang);

// Letters, marks and digits of every script and - _ . ! ~ * ' ( ) stay; the
// rest becomes percent-encoded UTF-8.
QString percentEncode(const QString& text);

std::optional<QUrl> xURL(const QString& text, const QString& url);
std::optional<QUrl> threadsURL(const QString& text, const QString& url);

} // namespace FrameShare
