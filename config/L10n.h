#pragma once
// Interface languages and text lookup.
//
// Every shown text comes from one compiled-in table by key. The language is read
// from the user default "language" at every lookup, so a change shows at the very
// next lookup everywhere without notifications.
//
// Texts that carry values are printf-style formats; fill them with L10n::format,
// which never depends on the process locale (a decimal always has a point) and
// inserts "%@" arguments as plain text.
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <concepts>
#include <map>
#include <optional>
#include <span>
#include <string>

enum class Lang { ko, en, ja };

// "ko", "en", "ja".
QString rawValue(Lang lang);
// Exact, case-sensitive: anything but the three tags gives no language.
std::optional<Lang> langFromRawValue(const QString& text);

// One value for a format placeholder: a text, an integer or a decimal.
class FormatArg {
public:
    enum class Kind { Text, Int, Double };

    FormatArg(const QString& text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const char* utf8) : kind_(Kind::Text), text_(QString::fromUtf8(utf8)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    FormatArg(T v) : kind_(Kind::Int), int_(static_cast<long long>(v)) {}
    template <std::floating_point T>
    FormatArg(T v) : kind_(Kind::Double), double_(static_cast<double>(v)) {}

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    long long intValue() const { return int_; }
    double doubleValue() const { return double_; }

private:
    Kind kind_;
    QString text_;
    long long int_ = 0;
    double double_ = 0;
};

class L10n {
public:
    L10n() = delete;

    // The user default "language"; absent or not one of the three tags: English.
    static Lang lang();
    // The key's text in the current language, else in English, else the key itself.
    static QString t(const QString& key);
    // The entry of a per-language name map for the current language, else "en",
    // else the empty text.
    static QString pick(const QMap<QString, QString>& names);
    static QString pick(const QHash<QString, QString>& names);
    static QString pick(const std::map<std::string, std::string>& names); // UTF-8, as configuration holds them

    // Every key of the table, in the table's order.
    static QStringList keys();
    // The table's own text of `key` in `lang`, without fallback.
    static std::optional<QString> text(const QString& key, Lang lang);

    // Fills a printf-style format. Understood: "%@" (text), "%d"/"%i"/"%u" with
    // optional "0"/"-" flags, width and l/ll/z/h length, "%f" with optional
    // precision ("%.1f", "%.0f"), "%s" as text, and "%%". Arguments are used in
    // order; numbers and texts convert to what a placeholder needs. A placeholder
    // without an argument, or one not understood, is kept as written.
    static QString format(const QString& fmt, std::span<const FormatArg> args);
    template <class... A>
    static QString format(const QString& fmt, const A&... args)
    {
        if constexpr (sizeof...(A) == 0) {
            return format(fmt, std::span<const FormatArg>());
        } else {
            const FormatArg list[] = {FormatArg(args)...};
            return format(fmt, std::span<const FormatArg>(list));
        }
    }
};
