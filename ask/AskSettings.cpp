/*
 * Keeps the Ask choices in memory and in the user defaults, and provider keys in the keyring.
 * Reads fall back to a usable value when nothing fitting is stored, while setters store first and
 * then signal. Whether a key exists is remembered after the first look, and saveKey keeps that
 * memory in step with what the keyring confirmed.
 */
#include "ask/AskSettings.h"

#include "ask/KeyStore.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"

namespace {

const QString kProviderKey = QStringLiteral("askProvider");
const QString kLengthKey = QStringLiteral("askLength");

QString modelKey(const QString& id)
{
    return QStringLiteral("askModel.") + id;
}

// Spaces and tabs only (model names).
QString trimBlanks(const QString& s)
{
    // For " a b " this gives b = 1 and e = 4, so "a b" remains; a string of blanks ends with b = e
    // and gives an empty one.
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

} // namespace

AskSettings& AskSettings::shared()
{
    static AskSettings* s = new AskSettings(Defaults::shared());
    return *s;
}

AskSettings::AskSettings(Defaults& defaults, QObject* parent)
    : QObject(parent), d_(defaults)
{
    // A missing provider becomes hosted, and a missing or unknown length becomes Normal.
    provider_ = d_.stringValue(kProviderKey).value_or(kHosted);
    length_ = answerLengthFromRawValue(d_.stringValue(kLengthKey).value_or(QString())).value_or(AnswerLength::Normal);
}

void AskSettings::setProvider(const QString& id)
{
    provider_ = id;
    d_.setString(kProviderKey, id);
    emit providerChanged();
}

void AskSettings::setLength(AnswerLength l)
{
    length_ = l;
    d_.setString(kLengthKey, rawValue(l));
    emit lengthChanged();
}

const AskConfig::Provider& AskSettings::providerOr(const QString& id) const
{
    const auto& providers = SharedConfig::ask().providers;
    const std::string wanted = id.toStdString();
    for (const auto& p : providers)
        if (p.id == wanted)
            return p;
    // An id that is not configured gets the first provider, so the configured list must not be
    // empty.
    return providers.front();
}

const AskConfig::Provider& AskSettings::config() const
{
    return providerOr(provider_);
}

QString AskSettings::model(const QString& id) const
{
    // A stored name made only of blanks counts as none.
    const QString stored = trimBlanks(d_.stringValue(modelKey(id)).value_or(QString()));
    if (!stored.isEmpty())
        return stored;
    return QString::fromStdString(providerOr(id).defaultModel);
}

void AskSettings::setModel(const QString& model, const QString& id)
{
    const QString m = trimBlanks(model);
    // The default is not stored, so a user who picks it follows the configuration if the default
    // changes later.
    if (m.isEmpty() || m == QString::fromStdString(providerOr(id).defaultModel))
        d_.remove(modelKey(id));
    else
        d_.setString(modelKey(id), m);
    bumpRevision();
}

bool AskSettings::hasKey(const std::optional<QString>& id)
{
    const QString which = id.value_or(provider_);
    if (which == kHosted)
        return true;
    // Both answers are cached, so an absent key is not looked up again until saveKey changes the
    // entry.
    auto it = keyPresence_.constFind(which);
    if (it != keyPresence_.constEnd())
        return *it;
    const bool present = KeyStore::exists(which);
    keyPresence_.insert(which, present);
    return present;
}

bool AskSettings::saveKey(const QString& key, const QString& id)
{
    const QString k = key.trimmed();
    bool ok;
    if (k.isEmpty()) {
        // Every copy goes, or the older one would come back on the next read.
        const bool current = KeyStore::remove(id, KeyStore::currentService());
        // Called before the results are combined, so a failed first removal does not skip this
        // one.
        const bool older = KeyStore::remove(id, KeyStore::olderService());
        ok = current && older;
    } else {
        ok = KeyStore::set(k, id);
    }
    if (ok)
        keyPresence_.insert(id, !k.isEmpty());
    else
        keyPresence_.remove(id); // unknown: the next hasKey asks the keyring
    // Raised after a failed write too, since the cached presence may have been dropped.
    bumpRevision();
    return ok;
}

std::optional<QString> AskSettings::key(const QString& id)
{
    if (auto k = KeyStore::read(id, KeyStore::currentService()))
        return k;
    auto older = KeyStore::read(id, KeyStore::olderService());
    // The older copy is removed only once the new one is written. If the write fails, the key is
    // still returned and the next read tries the move again.
    if (older && KeyStore::set(*older, id))
        KeyStore::remove(id, KeyStore::olderService());
    return older;
}

void AskSettings::bumpRevision()
{
    ++revision_;
    emit revisionChanged();
}
