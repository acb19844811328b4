/*
 * Holds the rules for tokens, aliases, invite codes and dates, and converts the friend and
 * invitation lists to and from their stored JSON. Encoding writes each date through toReference();
 * decoding reads it back through fromReference(), which passes it on to fromUnixMs() for the final
 * clamp. A list is decoded element by element, and one bad element discards the whole result. The
 * functions keep no changing state; their regular expressions are built once and then only read.
 */
#include "friends/FriendRecords.h"

#include "config/Graphemes.h"
#include "platform/Crypto.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cmath>

using strictjson::Value;

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr double kReferenceMs = 978307200000.0;
// About 273,000 years either side of 1970: every date the program meets, and
// far inside what QDateTime and a 64-bit millisecond count hold.
constexpr double kMaxAbsMs = 8.64e15;

QString qstr(const std::string& s) { return QString::fromStdString(s); }
std::string sstr(const QString& s) { return s.toStdString(); }

} // namespace

bool FriendTokens::systemRandom(unsigned char* out, std::size_t n)
{
    // RAND_bytes takes an int, so a larger count is refused here instead of being cut by the
    // conversion.
    if (n > std::size_t(INT_MAX))
        return false;
    return CRYPTO(RAND_bytes)(out, int(n)) == 1;
}

std::optional<QString> FriendTokens::random(const RandomSource& source)
{
    unsigned char bytes[32];
    const bool filled = source ? source(bytes, sizeof bytes) : systemRandom(bytes, sizeof bytes);
    if (!filled)
        return std::nullopt;
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    // 32 bytes make 44 base64 characters, the last of them "="; without it 43 remain, which lies
    // within the 32 to 64 that isToken() accepts.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool FriendTokens::isToken(const QString& s)
{
    // "\z" matches only at the very end, whereas "$" would also accept a token followed by a line
    // feed.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{32,64}\\z"));
    return re.match(s).hasMatch();
}

qsizetype FriendAlias::characterCount(const QString& s)
{
    return Graphemes::count(s);
}

namespace {

// Unicode space separators plus tab; line breaks are not trimmed.
bool isTrimmed(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<QString> FriendAlias::clean(const QString& alias, qint64 maxCharacters)
{
    QString s = alias;
    // Line feeds become spaces before the trimming, so those at the edges vanish too: "\nAnn\n"
    // becomes "Ann".
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype b = 0, e = s.size();
    // For an alias of spaces alone, b reaches e, the second loop does nothing and the empty middle
    // part yields none.
    while (b < e && isTrimmed(s.at(b)))
        ++b;
    while (e > b && isTrimmed(s.at(e - 1)))
        --e;
    s = s.mid(b, e - b);
    if (s.isEmpty())
        return std::nullopt;
    // The cut follows the trimming, so spaces at the edges do not use up the limit. The result is
    // not trimmed again.
    s = Graphemes::left(s, maxCharacters);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<QString> InviteCode::fromLink(const QString& raw)
{
    static const QRegularExpression re(QStringLiteral("^MWDR-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}\\z"));
    const QString code = raw.trimmed().toUpper();
    if (!re.match(code).hasMatch())
        return std::nullopt;
    return code;
}

double FriendDates::toReference(const QDateTime& t)
{
    // One second after the start of 2001 is 978307201000 ms, which gives 1.0; earlier dates give
    // negative numbers.
    return (double(t.toMSecsSinceEpoch()) - kReferenceMs) / 1000.0;
}

QDateTime FriendDates::fromUnixMs(double ms)
{
    // NaN compares false with both bounds and would pass through the clamp, so it is replaced by
    // 0, the start of 1970. Infinities need no such step, as the clamp makes them finite.
    if (std::isnan(ms))
        ms = 0;
    ms = std::clamp(ms, -kMaxAbsMs, kMaxAbsMs);
    return QDateTime::fromMSecsSinceEpoch(std::llround(ms), Qt::UTC);
}

QDateTime FriendDates::fromReference(double seconds)
{
    // NaN becomes the start of 2001 here, since 0 is counted from the reference date.
    if (std::isnan(seconds))
        seconds = 0;
    // Clamp before scaling so the product stays finite.
    seconds = std::clamp(seconds, -kMaxAbsMs / 1000.0, kMaxAbsMs / 1000.0);
    // Adding the reference can push a value at the upper bound past it again; fromUnixMs() clamps
    // a second time.
    return fromUnixMs(seconds * 1000.0 + kReferenceMs);
}

double FriendDates::toUnixMs(const QDateTime& t)
{
    return double(t.toMSecsSinceEpoch());
}

QDateTime FriendDates::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

std::optional<QDateTime> FriendDates::parseInternet(const QString& text)
{
    // Qt reads a date-time without a zone as local time; the server always
    // sends one, so one without it is not a date here.
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?([Zz]|([+-])(\\d{2}):(\\d{2}))\\z"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The expression checks only the shape. QDate and QTime check the ranges, so 30 February, hour
    // 24 and second 60 are all refused.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is padded on the right and cut to three digits: ".5" becomes "500", and
    // ".123456" becomes 123 ms without rounding.
    const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // The sign group is empty for "Z", which leaves the offset at 0.
    if (!m.captured(9).isEmpty()) {
        const int oh = m.captured(10).toInt(), om = m.captured(11).toInt();
        if (oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 60 + om) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 12:00:00+02:00 has an offset of 7200 seconds and
    // gives 10:00:00.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString newFriendId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ---- stored JSON ----

namespace {

// A missing key or a wrong type leaves these helpers as an exception, which decodeList() turns
// into none.
QString reqString(const Value& v, const char* key) { return qstr(v.req<std::string>(key)); }
QDateTime reqDate(const Value& v, const char* key) { return FriendDates::fromReference(v.req<double>(key)); }

Friend decodeFriend(const Value& v)
{
    v.requireObject();
    return Friend{reqString(v, "id"), reqString(v, "alias"), reqString(v, "read"), reqString(v, "sendTo"),
                  reqDate(v, "since")};
}

PendingInvite decodeInvite(const Value& v)
{
    v.requireObject();
    // An invitation keeps its own token under "send", while a friend record has the other side's
    // token under "sendTo".
    return PendingInvite{reqString(v, "code"), reqString(v, "alias"), reqString(v, "read"),
                         reqString(v, "send"), reqString(v, "poll"), reqDate(v, "expiresAt")};
}

template <class T, class F> std::optional<QList<T>> decodeList(const QByteArray& json, F one)
{
    try {
        const nlohmann::json j = strictjson::parse(std::string_view(json.constData(), std::size_t(json.size())));
        const Value top(j, "");
        // An empty array is valid and gives an empty list, so callers can tell it from unreadable
        // data, which gives none.
        if (!j.is_array())
            top.fail("expected an array");
        QList<T> out;
        std::size_t i = 0;
        // The position becomes part of the element's path in errors; the third element is "[2]".
        for (const auto& e : j)
            out.append(one(Value(e, "[" + std::to_string(i++) + "]")));
        return out;
    } catch (const strictjson::Error&) {
        return std::nullopt;
    }
}

} // namespace

QByteArray encodeFriends(const QList<Friend>& friends)
{
    nlohmann::json a = nlohmann::json::array();
    // The keys and the date form must match decodeFriend(). A key renamed on one side only makes
    // every non-empty stored list unreadable.
    for (const Friend& f : friends)
        a.push_back({{"id", sstr(f.id)}, {"alias", sstr(f.alias)}, {"read", sstr(f.read)},
                     {"sendTo", sstr(f.sendTo)}, {"since", FriendDates::toReference(f.since)}});
    return QByteArray::fromStdString(a.dump());
}

QByteArray encodePending(const QList<PendingInvite>& pending)
{
    nlohmann::json a = nlohmann::json::array();
    // The same pairing holds with decodeInvite(), for all six fields.
    for (const PendingInvite& p : pending)
        a.push_back({{"code", sstr(p.code)}, {"alias", sstr(p.alias)}, {"read", sstr(p.read)},
                     {"send", sstr(p.send)}, {"poll", sstr(p.poll)},
                     {"expiresAt", FriendDates::toReference(p.expiresAt)}});
    return QByteArray::fromStdString(a.dump());
}

std::optional<QList<Friend>> decodeFriends(const QByteArray& json)
{
    return decodeList<Friend>(json, decodeFriend);
}

std::optional<QList<PendingInvite>> decodePending(const QByteArray& json)
{
    return decodeList<PendingInvite>(json, decodeInvite);
}
