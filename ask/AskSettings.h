#pragma once
// The user's Ask choices: answer source ("hosted" or a provider id), a model per
// provider and the answer length, kept in the user defaults ("askProvider",
// "askLength", "askModel.<id>"); provider keys live in the keyring (KeyStore)
// behind a presence cache. Main thread only.
#include "ask/AnswerLength.h"
#include "config/AskConfig.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class Defaults;

class AskSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
public:
    static inline const QString kHosted = QStringLiteral("hosted");

    static AskSettings& shared();
    // A fresh instance over `defaults` (tests); `shared()` uses Defaults::shared().
    explicit AskSettings(Defaults& defaults, QObject* parent = nullptr);

    QString provider() const { return provider_; }
    void setProvider(const QString& id);
    AnswerLength length() const { return length_; }
    void setLength(AnswerLength l);
    // Grows by one on every setModel and saveKey.
    qint64 revision() const { return revision_; }

    // The chosen provider's configuration, else the first configured provider.
    const AskConfig::Provider& config() const;
    QString model(const QString& id) const;
    void setModel(const QString& model, const QString& id);

    // "hosted" always has a key; otherwise the cached answer, else the keyring's.
    bool hasKey(const std::optional<QString>& id = std::nullopt);
    // Stores the trimmed key, or with an empty key deletes every stored copy.
    // Returns whether the keyring confirmed it; the presence cache says "present"
    // only after a confirmed write.
    bool saveKey(const QString& key, const QString& id);
    // The key under the current service, else one moved over from the older one.
    std::optional<QString> key(const QString& id);

signals:
    void providerChanged();
    void lengthChanged();
    void revisionChanged();

private:
    const AskConfig::Provider& providerOr(const QString& id) const;
    void bumpRevision();

    Defaults& d_;
    QString provider_;
    AnswerLength length_ = AnswerLength::Normal;
    qint64 revision_ = 0;
    QHash<QString, bool> keyPresence_;
};
