/*
 * Keeps typed settings in memory and saves them to one JSON file per application. The constructor
 * loads the file into a map of stored values; registered defaults sit in a second map that is
 * consulted only when a key has no stored value and is never saved. Setters go through setValue(),
 * which marks the store dirty and starts a timer, and flush() later writes the whole stored map at
 * once. Problems met while loading decide whether saving is allowed at all for the life of the
 * object.
 */
#include "platform/Defaults.h"

#include "platform/BundleInfo.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// The file is {"version":1,"values":{key:{"type":...,"value":...}}}: JSON alone
// cannot tell 3 from 3.0, or text from data, and readers rely on the type.
constexpr int kFormatVersion = 1;
// Counted from the first unsaved change, since later changes do not restart a running timer.
// Changes at 0, 300 and 900 ms end up in one write at about 1000 ms.
constexpr int kCoalesceMs = 1000;
// Far beyond any real store (the album included); a larger file is not ours.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

// These names are part of the file format: decode() compares against the same literals, so
// changing one here alone makes existing entries unreadable.
const char* typeName(Defaults::Type t)
{
    switch (t) {
    case Defaults::Type::Bool: return "bool";
    case Defaults::Type::Int: return "int";
    case Defaults::Type::Double: return "double";
    case Defaults::Type::String: return "string";
    case Defaults::Type::StringArray: return "strings";
    case Defaults::Type::Data: return "data";
    case Defaults::Type::None: break;
    }
    return "";
}

// An invalid QVariant also lands in None, which is how the typed getters notice that a key has no
// value.
Defaults::Type typeOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return Defaults::Type::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return Defaults::Type::Int;
    case QMetaType::Double:
    case QMetaType::Float: return Defaults::Type::Double;
    case QMetaType::QString: return Defaults::Type::String;
    case QMetaType::QStringList: return Defaults::Type::StringArray;
    case QMetaType::QByteArray: return Defaults::Type::Data;
    default: return Defaults::Type::None;
    }
}

// Brings a value to the one representation each type is kept in.
QVariant normalized(const QVariant& v)
{
    // All integer widths become qlonglong and float becomes double, so an int 5 and a qint64 5 are
    // stored alike. An unsupported type gives an invalid QVariant, which callers must check for.
    switch (typeOf(v)) {
    case Defaults::Type::Bool: return QVariant(v.toBool());
    case Defaults::Type::Int: return QVariant(v.toLongLong());
    case Defaults::Type::Double: return QVariant(v.toDouble());
    case Defaults::Type::String: return QVariant(v.toString());
    case Defaults::Type::StringArray: return QVariant(v.toStringList());
    case Defaults::Type::Data: return QVariant(v.toByteArray());
    case Defaults::Type::None: break;
    }
    return {};
}

QJsonValue encode(const QVariant& v)
{
    QJsonObject o;
    const Defaults::Type t = typeOf(v);
    o["type"] = typeName(t);
    switch (t) {
    case Defaults::Type::Bool: o["value"] = v.toBool(); break;
    // Integers as text: a JSON number would lose precision past 2^53.
    case Defaults::Type::Int: o["value"] = QString::number(v.toLongLong()); break;
    case Defaults::Type::Double: {
        const double d = v.toDouble();
        // JSON has no infinity or NaN, so these are written as text such as "inf", which decode()
        // accepts for a double.
        o["value"] = std::isfinite(d) ? QJsonValue(d) : QJsonValue(QString::number(d));
        break;
    }
    case Defaults::Type::String: o["value"] = v.toString(); break;
    case Defaults::Type::StringArray: o["value"] = QJsonArray::fromStringList(v.toStringList()); break;
    case Defaults::Type::Data: o["value"] = QString::fromLatin1(v.toByteArray().toBase64()); break;
    case Defaults::Type::None: return {};
    }
    return o;
}

// Returns false when the entry is not one this store writes.
bool decode(const QJsonValue& entry, QVariant& out)
{
    if (!entry.isObject())
        return false;
    const QJsonObject o = entry.toObject();
    const QString t = o.value("type").toString();
    const QJsonValue v = o.value("value");
    // Both the type name and the JSON kind must fit: {"type":"int","value":"42"} loads, while the
    // same entry with a bare number 42 is rejected.
    if (t == "bool" && v.isBool()) {
        out = v.toBool();
    } else if (t == "int" && v.isString()) {
        bool ok = false;
        // Text beyond the 64-bit range, such as 9223372036854775808, also clears ok, so the entry
        // is refused rather than clipped.
        const qlonglong n = v.toString().toLongLong(&ok);
        if (!ok)
            return false;
        out = QVariant(n);
    } else if (t == "double" && (v.isDouble() || v.isString())) {
        // Only the text form can fail to convert; a JSON number leaves ok at true.
        bool ok = true;
        out = v.isDouble() ? v.toDouble() : v.toString().toDouble(&ok);
        return ok;
    } else if (t == "string" && v.isString()) {
        out = v.toString();
    } else if (t == "strings" && v.isArray()) {
        QStringList list;
        for (const QJsonValue& s : v.toArray()) {
            if (!s.isString())
                return false;
            list << s.toString();
        }
        out = list;
    } else if (t == "data" && v.isString()) {
        // The aborting option makes a damaged base64 string fail as a whole instead of yielding
        // bytes with the bad characters skipped.
        auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return false;
        out = *r;
    } else {
        return false;
    }
    return true;
}

// Hands out the owning pointer itself, so that resetShared() can replace the instance that
// shared() returns.
std::unique_ptr<Defaults>& sharedSlot()
{
    static std::unique_ptr<Defaults> slot;
    return slot;
}

} // namespace

struct Defaults::Impl {
    QString path;
    QString movedAside;
    QVariantMap stored;
    QVariantMap registered;
    bool dirty = false;
    // Set only while loading and never cleared. Setters still change the values in memory, but
    // flush() refuses to write them.
    bool writeBlocked = false;
    // Remembers that the last write failed, so the warning appears again only after a write has
    // succeeded in between.
    bool writeFailing = false;
    QString readProblem;
    QTimer writeTimer;
};

Defaults& Defaults::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Defaults>(fileFor(BundleInfo::shared().applicationId));
    return *slot;
}

void Defaults::resetShared(const QString& filePath)
{
    auto& slot = sharedSlot();
    // Must come before the new store is built: if both use the same path, the new one reads the
    // file in its constructor and would miss changes still waiting for the timer. References
    // obtained earlier from shared() dangle after the replacement below.
    if (slot)
        slot->flush();
    slot = std::make_unique<Defaults>(filePath);
}

std::unique_ptr<Defaults> Defaults::forApplication(const QString& applicationId)
{
    // The caller owns this separate store. It shares no memory with shared(), so two stores on one
    // file do not see each other's later changes, and each write replaces the file with the
    // writer's own map.
    return std::make_unique<Defaults>(fileFor(applicationId));
}

QString Defaults::fileFor(const QString& applicationId)
{
    // With the usual Linux configuration folder, the id "app.mewdrift" gives
    // ~/.config/app.mewdrift/defaults.json.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + "/" + applicationId + "/defaults.json";
}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->path = filePath;
    d->writeTimer.setSingleShot(true);
    d->writeTimer.setInterval(kCoalesceMs);
    connect(&d->writeTimer, &QTimer::timeout, this, [this] { flush(); });
    // At quit a change may still be waiting for the timer, which needs a running event loop to
    // fire. A store created before the application object lacks this hook and relies on its
    // destructor.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { flush(); });

    QByteArray bytes;
    QString why;
    const SafeFile::ReadStatus status = SafeFile::read(filePath, kMaxFileBytes, &bytes, &why);
    if (status == SafeFile::ReadStatus::Missing)
        return;
    if (status == SafeFile::ReadStatus::CannotRead) {
        // Not ours to judge (permission, I/O): leave it alone and run on defaults
        // without saving, so the user's settings are there once it reads again.
        d->writeBlocked = true;
        d->readProblem = why;
        qWarning("Defaults: cannot read %s (%s); running on defaults, changes will not be saved",
                 qPrintable(filePath), qPrintable(why));
        return;
    }
    bool parsed = false;
    bool partial = false;
    if (status == SafeFile::ReadStatus::Ok) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error == QJsonParseError::NoError && doc.isObject()
            && doc.object().value("version").toInt() == kFormatVersion && doc.object().value("values").isObject()) {
            // Set only after the version matches and "values" is an object. A file with another
            // version number therefore counts as not parsed and is moved aside whole, even if its
            // entries would decode.
            parsed = true;
            const QJsonObject values = doc.object().value("values").toObject();
            for (auto it = values.begin(); it != values.end(); ++it) {
                QVariant v;
                if (decode(it.value(), v))
                    d->stored.insert(it.key(), v);
                else
                    partial = true;
            }
        }
    } else {
        // A FIFO, device, folder or an oversized file is not a settings file.
        d->readProblem = why;
    }
    if (parsed && !partial)
        return;
    // Keep what we could not read for the user. A file that does not parse at all
    // is moved aside and we start on defaults; one with a few bad entries keeps
    // its good ones and leaves a copy of itself beside it.
    const QString aside = filePath + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    // rename(2) moves whatever is there: a FIFO, a link or a folder as well as a file.
    const bool kept = parsed ? SafeFile::write(aside, bytes)
                             : std::rename(QFile::encodeName(filePath).constData(), QFile::encodeName(aside).constData()) == 0;
    if (kept) {
        // Loading does not set dirty. After a partial read the original file stays as it was until
        // the next change is flushed, and that write drops the entries that failed to decode.
        d->movedAside = aside;
        qWarning("Defaults: %s could not be read in full; kept a copy as %s", qPrintable(filePath), qPrintable(aside));
    } else {
        // Never write over data we could neither read nor keep.
        d->writeBlocked = true;
        qWarning("Defaults: %s could not be read and not be moved aside; changes will not be saved", qPrintable(filePath));
    }
    if (!parsed)
        d->stored.clear();
}

Defaults::~Defaults()
{
    flush();
}

QString Defaults::filePath() const { return d->path; }
QString Defaults::movedAsidePath() const { return d->movedAside; }
QString Defaults::readProblem() const { return d->readProblem; }
bool Defaults::savesChanges() const { return !d->writeBlocked; }

void Defaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QVariant v = normalized(it.value());
        if (v.isValid())
            d->registered.insert(it.key(), v);
    }
}

QVariant Defaults::value(const QString& key) const
{
    // A stored value hides the registered one even when its type differs; the typed getters then
    // return nullopt and do not fall back to the default.
    auto it = d->stored.constFind(key);
    if (it != d->stored.constEnd())
        return *it;
    return d->registered.value(key);
}

Defaults::Type Defaults::type(const QString& key) const
{
    return typeOf(value(key));
}

// False for a key that has only a registered default, although value() returns something for it.
bool Defaults::hasStoredValue(const QString& key) const { return d->stored.contains(key); }
QStringList Defaults::storedKeys() const { return d->stored.keys(); }

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (typeOf(v) != Type::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Defaults::intValue(const QString& key) const
{
    const QVariant v = value(key);
    if (typeOf(v) != Type::Int)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    // No widening from integers: after setInt(key, 3) this returns nullopt, and only a value
    // stored as a double is accepted.
    if (typeOf(v) != Type::Double)
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    if (typeOf(v) != Type::String)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Defaults::stringArrayValue(const QString& key) const
{
    const QVariant v = value(key);
    if (typeOf(v) != Type::StringArray)
        return std::nullopt;
    return v.toStringList();
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    if (typeOf(v) != Type::Data)
        return std::nullopt;
    return v.toByteArray();
}

void Defaults::setBool(const QString& key, bool v) { setValue(key, QVariant(v)); }
void Defaults::setInt(const QString& key, qint64 v) { setValue(key, QVariant(qlonglong(v))); }
void Defaults::setDouble(const QString& key, double v) { setValue(key, QVariant(v)); }
void Defaults::setString(const QString& key, const QString& v) { setValue(key, QVariant(v)); }
void Defaults::setStringArray(const QString& key, const QStringList& v) { setValue(key, QVariant(v)); }
void Defaults::setData(const QString& key, const QByteArray& v) { setValue(key, QVariant(v)); }

void Defaults::setValue(const QString& key, const QVariant& v)
{
    const QVariant n = normalized(v);
    if (!n.isValid()) {
        qWarning("Defaults: value of unsupported type for key %s ignored", qPrintable(key));
        return;
    }
    auto old = d->stored.constFind(key);
    // The types are compared as well because QVariant treats 3 and 3.0 as equal, and switching
    // from one to the other has to reach the file. Only the stored map counts, so setting a value
    // equal to its registered default still stores it.
    const bool same = old != d->stored.constEnd() && typeOf(*old) == typeOf(n) && *old == n;
    // An unchanged value is not written again (the store assigns some at every start).
    if (!same) {
        d->stored.insert(key, n);
        d->dirty = true;
        if (!d->writeTimer.isActive())
            d->writeTimer.start();
    }
    // Emitted for an unchanged value too, so a listener that sets the same key again from its
    // handler would recurse.
    emit changed(key);
}

void Defaults::remove(const QString& key)
{
    // Without a stored value there is nothing to save or announce. Otherwise the registered
    // default, if there is one, shows through again once the entry is gone.
    if (d->stored.remove(key) == 0)
        return;
    d->dirty = true;
    if (!d->writeTimer.isActive())
        d->writeTimer.start();
    emit changed(key);
}

bool Defaults::flush()
{
    d->writeTimer.stop();
    // True here means nothing was pending, so a store barred from saving also reports success
    // until something changes.
    if (!d->dirty)
        return true;
    if (d->writeBlocked)
        return false;
    QJsonObject values;
    for (auto it = d->stored.constBegin(); it != d->stored.constEnd(); ++it)
        values.insert(it.key(), encode(it.value()));
    QJsonObject root;
    root["version"] = kFormatVersion;
    root["values"] = values;

    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QString why;
    if (!SafeFile::write(d->path, bytes, &why)) {
        // Once per run of failures, not at every coalesced write.
        if (!d->writeFailing)
            qWarning("Defaults: cannot save %s: %s", qPrintable(d->path), qPrintable(why));
        // The dirty flag stays set but the timer is not restarted, so the next attempt comes with
        // the next change, an explicit flush(), application quit or the destructor.
        d->writeFailing = true;
        return false;
    }
    d->writeFailing = false;
    // The file holds tokens (friends): the folder is kept user-only too, also
    // when an earlier version created it open.
    QFile::setPermissions(QFileInfo(d->path).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    d->dirty = false;
    return true;
}
