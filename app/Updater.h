#pragma once
// Self-updates for copies distributed directly: a signed archive named by a
// feed, checked against the key built into the program, unpacked beside the
// installed tree and swapped in whole, then the program starts again.

#include "app/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class Defaults;
namespace Http {
class Client;
class Reply;
}

class Updater : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString platform;
        QString feedUrl;
        QString publicKey;      // base64 of the raw Ed25519 key
        QString version;        // the running version
        QString installRoot;    // holds bin/mewdrift and share/mewdrift
        Defaults* defaults = nullptr;
        int installDelayMs = 5000;
        int firstCheckDelayMs = 3000;
        bool relaunch = true;   // quit and start the new copy once installed
    };

    enum class Outcome { UpToDate, Installed, Refused, Failed };
    Q_ENUM(Outcome)

    static Updater& shared();   // from the bundle's values; created at launch
    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // The controller exists only when updates are on for this copy.
    bool hasController() const { return controller_; }
    static QString version();

    // What the settings use.
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on); // check and download together
    void checkNow();
    bool busy() const { return stage_ != Stage::Idle; }

    // Set once an update is installed; main() starts this program after the
    // event loop has ended (so the single-instance socket is free by then).
    static std::optional<QString> relaunchPath();

    // Why updates are off on a copy that otherwise could update (empty if on).
    QString offReason() const { return offReason_; }

    static constexpr const char* kAutoCheckKey = "SUEnableAutomaticChecks";
    static constexpr const char* kAutoDownloadKey = "SUAutomaticallyUpdate";
    static constexpr const char* kLastCheckKey = "SULastCheckTime";

signals:
    void changed();
    void finished(Updater::Outcome outcome, const QString& detail);

private:
    enum class Stage { Idle, Feed, Archive, Ready, Installing };
    void maybeCheckAutomatically();
    void feedArrived(Http::Reply* reply);
    void archiveArrived(Http::Reply* reply);
    void install();
    void end(Outcome outcome, const QString& detail);
    Http::Reply* get(const QUrl& url, qint64 cap);

    Options opt_;
    bool controller_ = false;
    QString offReason_;
    QByteArray key_;
    Stage stage_ = Stage::Idle;
    std::optional<UpdateFeed::Offer> offer_;
    QString archivePath_;
    Http::Client* nam_ = nullptr;
    QPointer<Http::Reply> reply_;
    QTimer daily_;
    QTimer installTimer_;
};
