#pragma once
// The user-defaults store: typed values kept in one JSON file per application id,
// $XDG_CONFIG_HOME/<application id>/defaults.json.
//
// Values keep their type (bool, integer, double, string, string array, raw JSON
// data), so a reader that expects an integer does not silently accept a string.
// Registered defaults live in memory only. Every assignment is visible at once and
// notified; the file is written by atomic replace, coalesced within a second, and
// flushed at quit; nothing is written when nothing changed. A file that is not a
// settings file is moved aside and the program starts on defaults; one that cannot
// be read (permission, I/O) is left untouched and nothing is saved.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class Defaults : public QObject {
    Q_OBJECT
public:
    enum class Type { None, Bool, Int, Double, String, StringArray, Data };

    // The application's store (application id from BundleInfo).
    static Defaults& shared();
    // Replaces the shared store with one backed by `filePath` (tests, migration).
    static void resetShared(const QString& filePath);
    // The store of another application id, read from its own file (migration).
    static std::unique_ptr<Defaults> forApplication(const QString& applicationId);
    static QString fileFor(const QString& applicationId);

    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    QString filePath() const;
    // Path the unreadable file was moved to at load, empty when the file was fine.
    QString movedAsidePath() const;
    // Why the file could not be used at load (empty when it could), and whether
    // changes are saved: a file we may not read is left alone and never replaced.
    QString readProblem() const;
    bool savesChanges() const;

    // Defaults used when a key has no stored value; never written to the file.
    void registerDefaults(const QVariantMap& defaults);

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    Type type(const QString& key) const;
    bool hasStoredValue(const QString& key) const;
    QStringList storedKeys() const;

    // Typed reads: the value only when it has exactly that type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringArrayValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setBool(const QString& key, bool v);
    void setInt(const QString& key, qint64 v);
    void setDouble(const QString& key, double v);
    void setString(const QString& key, const QString& v);
    void setStringArray(const QString& key, const QStringList& v);
    void setData(const QString& key, const QByteArray& v);
    // Accepts a QVariant of one of the six kinds (ints of any width become Int).
    void setValue(const QString& key, const QVariant& v);
    void remove(const QString& key);

    // Writes pending changes now (also done at quit and on destruction).
    bool flush();

signals:
    void changed(const QString& key);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
