#pragma once
// Where the program may send requests: https anywhere, plain http only to this
// machine (the loopback test servers).
#include <QUrl>

#include <arpa/inet.h>

#include <cstring>

// Whether the URL's host is a loopback address literal: 127.0.0.0/8, ::1, or
// 127.0.0.0/8 mapped into IPv6 (::ffff:127.x.x.x); an IPv6 zone is ignored.
// QUrl has already brought every IPv4 spelling (127.1, 0x7f.0.0.1, 2130706433)
// to dotted decimal and stripped IPv6 brackets. Names are not addresses.
inline bool isLoopbackHost(const QUrl& url)
{
    QByteArray host = url.host().toLatin1();
    if (host.isEmpty() || host.contains('\0'))
        return false;
    unsigned char a[16];
    if (host.contains(':')) {
        const qsizetype zone = host.lastIndexOf('%');
        if (zone >= 0)
            host.truncate(zone);
        if (::inet_pton(AF_INET6, host.constData(), a) != 1)
            return false;
        static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static constexpr unsigned char v4mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(a, loopback, 16) == 0 || (std::memcmp(a, v4mapped, 12) == 0 && a[12] == 127);
    }
    return ::inet_pton(AF_INET, host.constData(), a) == 1 && a[0] == 127;
}

inline bool isSecureOrLoopback(const QUrl& url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return isLoopbackHost(url);
}
