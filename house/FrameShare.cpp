/*
 * Works out what the picture card says and where its sprites go, plus the text, file names and
 * addresses for sharing it. An album or visit entry becomes a FrameLines value, which serves both
 * the drawn card and shareText, so the two agree. A post's text and address pass through
 * percentEncode into a posting address. No function keeps state between calls.
 */
#include "house/FrameShare.h"

#include "cat/LifeRecord.h"

#include <QCalendar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace FrameShare {

namespace {
constexpr int kArtX = 190;
constexpr int kArtY = 130;
constexpr int kArtW = 700;
constexpr int kArtH = 520;

QString pick(Lang lang, const char* ko, const char* en, const char* ja)
{
    switch (lang) {
    case Lang::ko: return QString::fromUtf8(ko);
    case Lang::ja: return QString::fromUtf8(ja);
    case Lang::en: break;
    }
    return QString::fromUtf8(en);
}
} // namespace

Placement placement(int count, int w, int h)
{
    const int n = std::max(count, 1);
    // Two 32×32 sprites get a gap of 8 and a total width of 72.
    const int gap = count < 2 ? 0 : std::max(w / 4, 2);
    const int total = n * w + (n - 1) * gap;
    // Whole division rounds down to the largest integer scale that fits 620×440, but never below
    // 1, so an oversized sprite is not shrunk. For the 72-wide pair: min(440/32, 620/72) = min(13,
    // 8) = 8, giving left edges 252 and 572 and top 262.
    const int k = std::max(std::min(440 / std::max(h, 1), 620 / std::max(total, 1)), 1);
    Placement p;
    p.k = k;
    const int x0 = (kArtW - total * k) / 2 + kArtX;
    for (int i = 0; i < n; ++i)
        p.xs.push_back(x0 + i * (w + gap) * k);
    p.y = (kArtH - h * k) / 2 + kArtY;
    return p;
}

QString date(const QDateTime& at, const QTimeZone& zone)
{
    int y = 0, m = 0, d = 0;
    if (at.isValid()) {
        // Convert to the zone before taking the day, since near midnight the date depends on it.
        // An invalid time keeps the zeros and prints 0000-00-00.
        const QDate day = at.toTimeZone(zone).date();
        const QCalendar::YearMonthDay ymd = QCalendar(QCalendar::System::Gregorian).partsFromDate(day);
        if (ymd.isValid()) {
            y = ymd.year;
            m = ymd.month;
            d = ymd.day;
        }
    }
    return QString::asprintf("%04d-%02d-%02d", y, m, d);
}

qint64 shownHours(double hours)
{
    // Outside the record's range (not finite, beyond any integer) the card
    // shows 0 rather than an undefined conversion.
    if (!std::isfinite(hours))
        return 0;
    const double r = std::round(hours);
    if (r <= 0)
        return 0;
    // As a double the qint64 maximum rounds up to 2^63, one past the range, so equality must be
    // caught here too; casting it would be undefined.
    if (r >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(r);
}

FrameLines lines(const AlbumEntry& entry, const QString& title, Lang lang, const QTimeZone& zone)
{
    FrameLines out;
    out.title = title;
    const qint64 n = shownHours(entry.hours);
    const QString num = QString::number(n);
    switch (lang) {
    case Lang::ko: out.together = num + QString::fromUtf8("시간 함께했어"); break;
    case Lang::ja: out.together = num + QString::fromUtf8("時間いっしょだったよ"); break;
    case Lang::en:
        // The plural follows the rounded number: 1.4 hours reads "1 hour", 0.2 reads "0 hours".
        out.together = QStringLiteral("Together for ") + num + QStringLiteral(" hour") + (n == 1 ? QString() : QStringLiteral("s"));
        break;
    }
    // Missing counts are summarised as zero.
    out.summary = LifeRecord::summary(entry.talks.value_or(0), entry.feeds.value_or(0), lang);
    out.date = date(entry.departedAt, zone);
    out.site = siteHost;
    return out;
}

FrameLines visitLines(const VisitLogEntry& entry, Lang lang, const QTimeZone& zone)
{
    FrameLines out;
    out.title = pick(lang, "친구 고양이랑 놀았어", "Played with a friend's cat", "ともだちのねこと遊んだよ");
    // Any direction other than "received" reads as a visit the cat went out on. No summary is set
    // for visits.
    out.together = entry.direction == QLatin1String("received")
        ? pick(lang, "우리 집에 놀러 왔어", "Came over to play", "遊びに来てくれたよ")
        : pick(lang, "놀러 다녀왔어", "Went out to play", "遊びに行ってきたよ");
    out.date = date(entry.at, zone);
    out.site = siteHost;
    return out;
}

QString fileName(qint64 life)
{
    return QStringLiteral("mewdrift-life-") + QString::number(life) + QStringLiteral(".png");
}

QString visitFileName(const QString& id)
{
    QString kept;
    for (const QChar c : id.toLower()) {
        const char16_t u = c.unicode();
        // Keeps only the first eight ASCII letters and digits, so separators and other path
        // characters cannot enter the file name: "A1-b2/C3.d4e5" gives "a1b2c3d4".
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            kept.append(c);
        if (kept.size() == 8)
            break;
    }
    if (kept.isEmpty())
        kept = QStringLiteral("0");
    return QStringLiteral("mewdrift-visit-") + kept + QStringLiteral(".png");
}

QString shareText(const FrameLines& l, Lang lang)
{
    QStringList parts{QString::fromUtf8("🐾 ") + l.title, l.together};
    if (l.summary)
        parts << *l.summary;
    parts << pick(lang, "#뮤드리프트 #Mewdrift", "#Mewdrift #VadarUvo", "#ミュードリフト #Mewdrift");
    return parts.join(QLatin1Char('\n'));
}

QString url(Lang lang)
{
    if (lang == Lang::ko)
        return siteBase;
    return siteBase + rawValue(lang) + QLatin1Char('/');
}

QString percentEncode(const QString& text)
{
    static const QString kept = QStringLiteral("-_.!~*'()");
    QString out;
    out.reserve(text.size() * 3);
    // Whole code points, not UTF-16 units: a split surrogate pair has no valid UTF-8 form. The paw
    // sign becomes %F0%9F%90%BE.
    const QList<uint> cps = text.toUcs4();
    for (const uint cp : cps) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        const bool alnum = QChar::isLetterOrNumber(cp) || QChar::isMark(cp);
        if (alnum || (cp < 128 && kept.contains(QChar(char16_t(cp))))) {
            out += one;
            continue;
        }
        const QByteArray bytes = one.toUtf8();
        // Two digits with a leading zero, so a newline becomes %0A.
        for (const char b : bytes)
            out += QStringLiteral("%%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

namespace {
std::optional<QUrl> lenient(const QString& address)
{
    // Hangul and Kana arrive here unescaped; QUrl escapes them itself when its encoded form is
    // requested.
    const QUrl u(address, QUrl::TolerantMode);
    if (!u.isValid())
        return std::nullopt;
    return u;
}
} // namespace

std::optional<QUrl> xURL(const QString& text, const QString& url)
{
    return lenient(xIntent + QStringLiteral("?text=") + percentEncode(text) + QStringLiteral("&url=") + percentEncode(url));
}

std::optional<QUrl> threadsURL(const QString& text, const QString& url)
{
    // The address travels inside the text parameter, after a newline, and is encoded together with
    // it.
    return lenient(threadsIntent + QStringLiteral("?text=") + percentEncode(text + QLatin1Char('\n') + url));
}

} // namespace FrameShare
