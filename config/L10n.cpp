/*
 * Looks texts up in the compiled-in table and fills printf-style formats without consulting the
 * process locale. L10n::t and L10n::text read the table that table() converts to QString once; t
 * and the pick overloads ask lang() for the language at each call and fall back to English.
 * L10n::format scans a format from left to right, collects flags, width and precision into a Spec,
 * turns the next argument into text with the helpers above it and lets pad bring that text to the
 * width.
 */
#include "config/L10n.h"

#include "config/StringTable.h"
#include "platform/Defaults.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The order of Lang fixes the slots, so a further language needs a larger array and a further line
// in table().
struct Texts {
    std::array<QString, 3> byLang; // indexed by Lang
};

// QHash has no dependable order, so order keeps the keys as kTable lists them, for L10n::keys.
struct Table {
    QHash<QString, Texts> entries;
    QStringList order;
};

const Table& table()
{
    static const Table t = [] {
        Table built;
        built.entries.reserve(qsizetype(l10n_detail::kTableSize));
        for (std::size_t i = 0; i < l10n_detail::kTableSize; ++i) {
            const auto& e = l10n_detail::kTable[i];
            Texts texts;
            // A null pointer becomes a null QString while "" becomes an empty one; L10n::t relies
            // on the difference to tell a missing text from a blank one.
            texts.byLang[std::size_t(Lang::ko)] = QString::fromUtf8(e.ko);
            texts.byLang[std::size_t(Lang::en)] = QString::fromUtf8(e.en);
            texts.byLang[std::size_t(Lang::ja)] = QString::fromUtf8(e.ja);
            const QString key = QString::fromUtf8(e.key);
            built.entries.insert(key, std::move(texts));
            built.order.append(key);
        }
        return built;
    }();
    return t;
}

// Works for QMap and QHash because their iterators dereference to the value; std::map yields a
// pair and has its own overload. An entry that exists but is empty is returned without trying
// English.
template <class Map>
QString pickFrom(const Map& names)
{
    auto it = names.find(rawValue(L10n::lang()));
    if (it != names.end())
        return *it;
    it = names.find(QStringLiteral("en"));
    if (it != names.end())
        return *it;
    return QString();
}

// ---- formatting ----

struct Spec {
    bool left = false;    // '-'
    bool zero = false;    // '0'
    bool plus = false;    // '+'
    bool space = false;   // ' '
    int width = 0;
    int precision = -1;   // -1: none given
};

// Fills on the right for '-', which wins over '0', otherwise on the left. A body that reaches the
// width or exceeds it is never cut.
void pad(QString& out, const QString& body, const Spec& spec, bool numeric)
{
    const qsizetype fill = spec.width - body.size();
    if (fill <= 0) {
        out += body;
        return;
    }
    if (spec.left) {
        out += body;
        out += QString(fill, QLatin1Char(' '));
        return;
    }
    // For "%05d" and -42 the fill is 2 and signLen is 1, giving "-0042".
    if (spec.zero && numeric) {
        // Zeros go between the sign and the digits.
        qsizetype signLen = (!body.isEmpty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) ? 1 : 0;
        out += body.left(signLen);
        out += QString(fill, QLatin1Char('0'));
        out += body.mid(signLen);
        return;
    }
    out += QString(fill, QLatin1Char(' '));
    out += body;
}

QString signPrefix(bool negative, const Spec& spec)
{
    if (negative)
        return QStringLiteral("-");
    if (spec.plus)
        return QStringLiteral("+");
    if (spec.space)
        return QStringLiteral(" ");
    return QString();
}

QString formatInt(long long v, const Spec& spec)
{
    const bool negative = v < 0;
    // Magnitude as unsigned so that the lowest value does not overflow.
    const unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(v)
                                            : static_cast<unsigned long long>(v);
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, mag);
    QString digits = QString::fromLatin1(buf, res.ptr - buf);
    if (spec.precision >= 0 && digits.size() < spec.precision)
        digits.prepend(QString(spec.precision - digits.size(), QLatin1Char('0')));
    return signPrefix(negative, spec) + digits;
}

// Uses six decimals when no precision is given. The sign comes from the sign bit, so -0.04 with
// "%.1f" gives "-0.0".
QString formatDouble(double v, const Spec& spec)
{
    const int precision = spec.precision < 0 ? 6 : std::min(spec.precision, 60);
    if (std::isnan(v))
        return signPrefix(std::signbit(v), spec) + QStringLiteral("nan");
    if (std::isinf(v))
        return signPrefix(v < 0, spec) + QStringLiteral("inf");
    // std::to_chars never consults the locale.
    char buf[400];
    // The largest double has 309 digits before the point; with the point and at most 60 decimals
    // that makes 370 characters, which fit in buf.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, precision);
    if (res.ec != std::errc())
        return QString::number(v, 'f', precision);
    return signPrefix(std::signbit(v), spec) + QString::fromLatin1(buf, res.ptr - buf);
}

// Gives the fewest digits that read back as the same value, so 0.1 stays "0.1". Infinities and nan
// take their spelling from formatDouble.
QString shortestDouble(double v)
{
    if (!std::isfinite(v))
        return formatDouble(v, Spec());
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

long long toInt(const FormatArg& a)
{
    if (a.kind() == FormatArg::Kind::Int)
        return a.intValue();
    const double d = a.doubleValue();
    if (std::isnan(d))
        return 0;
    // Converting a double outside the range of long long is undefined, so values near the limits,
    // about 9.22e18, are clamped before the cast. The cast drops the fraction: 2.9 gives 2 and
    // -2.9 gives -2.
    if (d >= 9.2e18)
        return std::numeric_limits<long long>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}

QString asText(const FormatArg& a)
{
    switch (a.kind()) {
    case FormatArg::Kind::Text:
        return a.text();
    case FormatArg::Kind::Int:
        return formatInt(a.intValue(), Spec());
    case FormatArg::Kind::Double:
        return shortestDouble(a.doubleValue());
    }
    return QString();
}

} // namespace

QString rawValue(Lang lang)
{
    switch (lang) {
    case Lang::ko:
        return QStringLiteral("ko");
    case Lang::en:
        return QStringLiteral("en");
    case Lang::ja:
        return QStringLiteral("ja");
    }
    return QStringLiteral("en");
}

std::optional<Lang> langFromRawValue(const QString& text)
{
    if (text == u"ko")
        return Lang::ko;
    if (text == u"en")
        return Lang::en;
    if (text == u"ja")
        return Lang::ja;
    return std::nullopt;
}

Lang L10n::lang()
{
    const std::optional<QString> stored = Defaults::shared().stringValue(QStringLiteral("language"));
    return langFromRawValue(stored.value_or(QStringLiteral("en"))).value_or(Lang::en);
}

QString L10n::t(const QString& key)
{
    const auto& entries = table().entries;
    const auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return key;
    const QString& inLang = it->byLang[std::size_t(lang())];
    if (!inLang.isNull())
        return inLang;
    const QString& english = it->byLang[std::size_t(Lang::en)];
    if (!english.isNull())
        return english;
    return key;
}

QString L10n::pick(const QMap<QString, QString>& names)
{
    return pickFrom(names);
}

QString L10n::pick(const QHash<QString, QString>& names)
{
    return pickFrom(names);
}

QString L10n::pick(const std::map<std::string, std::string>& names)
{
    auto it = names.find(rawValue(lang()).toStdString());
    if (it == names.end())
        it = names.find("en");
    return it == names.end() ? QString() : QString::fromStdString(it->second);
}

QStringList L10n::keys()
{
    return table().order;
}

// No value means the key is not in the table; a key that lacks a text in this language gives a
// null QString inside the optional.
std::optional<QString> L10n::text(const QString& key, Lang lang)
{
    const auto& entries = table().entries;
    const auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return std::nullopt;
    return it->byLang[std::size_t(lang)];
}

QString L10n::format(const QString& fmt, std::span<const FormatArg> args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = fmt[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        // Flags, width, precision and length are read in this fixed order. A space counts as a
        // flag, so "100% sure" contains the placeholder "% s" and takes an argument; a literal
        // percent sign is written "%%".
        const qsizetype start = i++;
        Spec spec;
        for (; i < n; ++i) {
            const QChar f = fmt[i];
            if (f == u'-')
                spec.left = true;
            else if (f == u'0')
                spec.zero = true;
            else if (f == u'+')
                spec.plus = true;
            else if (f == u' ')
                spec.space = true;
            else if (f == u'#')
                ;
            else
                break;
        }
        // isDigit also accepts digits of other scripts, hence the ASCII test. The cap at 1000
        // keeps the multiplication from overflowing and bounds the padding.
        for (; i < n && fmt[i].isDigit() && fmt[i].unicode() < 128; ++i)
            spec.width = std::min(spec.width * 10 + (fmt[i].unicode() - '0'), 1000);
        if (i < n && fmt[i] == u'.') {
            ++i;
            spec.precision = 0;
            for (; i < n && fmt[i].isDigit() && fmt[i].unicode() < 128; ++i)
                spec.precision = std::min(spec.precision * 10 + (fmt[i].unicode() - '0'), 1000);
        }
        while (i < n && (fmt[i] == u'l' || fmt[i] == u'h' || fmt[i] == u'q' || fmt[i] == u'z'
                         || fmt[i] == u'j' || fmt[i] == u't' || fmt[i] == u'L'))
            ++i;
        // The format ended inside a placeholder, so "50%" keeps its percent sign.
        if (i >= n) {
            out += QStringView(fmt).mid(start);
            break;
        }
        const QChar conv = fmt[i++];
        const QStringView written = QStringView(fmt).mid(start, i - start);
        if (conv == u'%') {
            out += u'%';
            continue;
        }
        const bool known = conv == u'@' || conv == u's' || conv == u'd' || conv == u'i' || conv == u'u'
            || conv == u'f' || conv == u'F';
        if (!known) {
            // Not ours to fill: show it as written, but keep later arguments in place.
            if (next < args.size())
                ++next;
            out += written;
            continue;
        }
        if (next >= args.size()) {
            out += written;
            continue;
        }
        const FormatArg& arg = args[next++];
        if (conv == u'@' || conv == u's') {
            pad(out, asText(arg), spec, false);
        } else if (arg.kind() == FormatArg::Kind::Text) {
            pad(out, arg.text(), spec, false);
        } else if (conv == u'f' || conv == u'F') {
            const double v = arg.kind() == FormatArg::Kind::Int ? double(arg.intValue()) : arg.doubleValue();
            // For pad, nan and inf are not numeric, so the '0' flag fills them with spaces.
            pad(out, formatDouble(v, spec), spec, std::isfinite(v));
        } else {
            // "%u" shares this path and shows a negative value with its minus sign. As in C, a
            // given precision turns zero filling off: "%05.3d" with 7 gives two spaces and then
            // 007.
            pad(out, formatInt(toInt(arg), spec), spec, spec.precision < 0);
        }
    }
    return out;
}
