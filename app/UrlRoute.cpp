/*
 * Turns a link's text into a UrlRoute. routeUrl() checks length and syntax first, takes the host
 * from the raw text through rawHost(), and looks for a code only on an invite link. A malformed
 * code still opens the house, but is not passed on.
 */
#include "app/UrlRoute.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The host as written: QUrl lower-cases host names, but the link's host is
// compared case-sensitively.
QString rawHost(const QString& text)
{
    const int start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return {};
    // From "//me@Open:80/x" this leaves "Open": the path goes first, then user info, then the
    // port.
    QString authority = text.mid(start + 3);
    const int end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    const int at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority.remove(0, at + 1);
    // A bracketed IPv6 address has colons of its own, so it is not cut.
    if (!authority.startsWith(u'[')) {
        const int colon = authority.indexOf(u':');
        if (colon >= 0)
            authority.truncate(colon);
    }
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

} // namespace

bool isInviteCode(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^MWDR-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$"));
    return pattern.match(code).hasMatch();
}

UrlRoute routeUrl(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxUrlLength)
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString host = rawHost(text);
    if (host == QLatin1String("open"))
        return {true, std::nullopt};
    if (host != QLatin1String("invite"))
        return {};

    UrlRoute route{true, std::nullopt};
    // Still encoded here, so that a %26 inside a value does not split the item.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return route;
    for (const QString& item : query.split(u'&')) {
        const int eq = item.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding((eq < 0 ? item : item.left(eq)).toUtf8());
        if (name != QLatin1String("code"))
            continue;
        if (eq >= 0) {
            // "%20mwdr-ab2c-9xyz" becomes "MWDR-AB2C-9XYZ" and matches.
            const QString code = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8()).trimmed().toUpper();
            if (isInviteCode(code))
                route.code = code;
        }
        break;
    }
    return route;
}
