#pragma once
// The one store of the cat's life and of the user's settings. Every property is
// observable (a change signal on each assignment, also when the value is the
// same, plus the store-wide `changed`), and every stored property is written
// through to Defaults at once, before the observers hear of it (so a reader of
// the stored key, such as the text lookup, already sees the new value). The
// needs live in memory only.
#include "cat/AlbumEntry.h"
#include "cat/SkinRule.h"
#include "config/BehaviorConfig.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Defaults;

class CatStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(double activeSeconds READ activeSeconds WRITE setActiveSeconds NOTIFY activeSecondsChanged)
    Q_PROPERTY(qint64 life READ life WRITE setLife NOTIFY lifeChanged)
    Q_PROPERTY(QString coat READ coat WRITE setCoat NOTIFY coatChanged)
    Q_PROPERTY(qint64 talks READ talks WRITE setTalks NOTIFY talksChanged)
    Q_PROPERTY(qint64 feeds READ feeds WRITE setFeeds NOTIFY feedsChanged)
    Q_PROPERTY(std::optional<QString> equippedSkin READ equippedSkin WRITE setEquippedSkin NOTIFY equippedSkinChanged)
    Q_PROPERTY(qint64 skinChangesLeft READ skinChangesLeft WRITE setSkinChangesLeft NOTIFY skinChangesLeftChanged)
    Q_PROPERTY(QStringList skinsWorn READ skinsWorn WRITE setSkinsWorn NOTIFY skinsWornChanged)
    Q_PROPERTY(QList<AlbumEntry> album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString personality READ personality WRITE setPersonality NOTIFY personalityChanged)
    Q_PROPERTY(bool telemetryEnabled READ telemetryEnabled WRITE setTelemetryEnabled NOTIFY telemetryEnabledChanged)
    Q_PROPERTY(bool hideInScreenShare READ hideInScreenShare WRITE setHideInScreenShare NOTIFY hideInScreenShareChanged)
    Q_PROPERTY(bool onboardingDone READ onboardingDone WRITE setOnboardingDone NOTIFY onboardingDoneChanged)
    Q_PROPERTY(double hunger READ hunger WRITE setHunger NOTIFY hungerChanged)
    Q_PROPERTY(double boredom READ boredom WRITE setBoredom NOTIFY boredomChanged)
    Q_PROPERTY(double sleepy READ sleepy WRITE setSleepy NOTIFY sleepyChanged)
    Q_PROPERTY(QString installId READ installId CONSTANT)

public:
    using Growth = BehaviorConfig::Growth;
    using Stage = BehaviorConfig::Stage;
    using Coats = decltype(SpriteSheet::coats);
    using Palette = Coats::mapped_type;
    using Skins = decltype(SkinCatalog::skins);

    // The configuration the store reads: growth, the sheet's coats, the skins.
    struct Config {
        Growth growth;
        Coats coats;
        Skins skins;
    };

    // The coats the wardrobe always offers, in this order.
    static const QStringList basicCoats;

    // The application's store, on Defaults::shared() and the shared configuration;
    // created on first use, never destroyed.
    static CatStore& shared();

    // A store on the given defaults and configuration (tests, and shared()).
    CatStore(Defaults& defaults, Config config, QObject* parent = nullptr);
    ~CatStore() override;

    const Growth& growth() const { return cfg_.growth; }

    double activeSeconds() const { return activeSeconds_; }
    qint64 life() const { return life_; }
    QString coat() const { return coat_; }
    qint64 talks() const { return talks_; }
    qint64 feeds() const { return feeds_; }
    std::optional<QString> equippedSkin() const { return equippedSkin_; }
    qint64 skinChangesLeft() const { return skinChangesLeft_; }
    QStringList skinsWorn() const { return skinsWorn_; }
    const QList<AlbumEntry>& album() const { return album_; }
    QString language() const { return language_; }
    QString personality() const { return personality_; }
    bool telemetryEnabled() const { return telemetryEnabled_; }
    bool hideInScreenShare() const { return hideInScreenShare_; }
    bool onboardingDone() const { return onboardingDone_; }
    double hunger() const { return hunger_; }
    double boredom() const { return boredom_; }
    double sleepy() const { return sleepy_; }
    QString installId() const { return installId_; }

    void setActiveSeconds(double v);
    void setLife(qint64 v);
    void setCoat(const QString& v);
    void setTalks(qint64 v);
    void setFeeds(qint64 v);
    void setEquippedSkin(const std::optional<QString>& v);
    void setSkinsWorn(const QStringList& v);
    void setSkinChangesLeft(qint64 v);
    void setAlbum(const QList<AlbumEntry>& v);
    void setLanguage(const QString& v);
    void setPersonality(const QString& v);
    void setTelemetryEnabled(bool v);
    void setHideInScreenShare(bool v);
    void setOnboardingDone(bool v);
    void setHunger(double v);
    void setBoredom(double v);
    void setSleepy(double v);

    // The growth stage of the current age (the first stage before any begins).
    Stage stage() const;
    // The sprite scale of the current age, growing linearly through each stage.
    double scale() const;
    // The number of the current life within its round of growth.lives lives.
    qint64 lifeInRound() const;
    // The palette the cat is drawn with: an equipped, unlocked skin's, else the coat's.
    const Palette& palette() const;

    // Ends the current life: album entry, counters reset, a new coat, one change.
    void completeJourney();

    // The wardrobe.
    bool isUnlocked(const QString& skinId) const;
    WearState wearState() const;
    bool wear(const WearTarget& target, WearVerdict verdict);

    // Where an album that could not be read at launch was kept, empty when none.
    QString unreadableAlbumKey() const { return unreadableAlbumKey_; }

signals:
    // Any property was assigned.
    void changed();

    void activeSecondsChanged();
    void lifeChanged();
    void coatChanged();
    void talksChanged();
    void feedsChanged();
    void equippedSkinChanged();
    void skinChangesLeftChanged();
    void skinsWornChanged();
    void albumChanged();
    void languageChanged();
    void personalityChanged();
    void telemetryEnabledChanged();
    void hideInScreenShareChanged();
    void onboardingDoneChanged();
    void hungerChanged();
    void boredomChanged();
    void sleepyChanged();

private:
    QString randomCoat(const QString& except) const;
    void keepUnreadableAlbum();
    void writeAlbum();
    const Palette& lookUpPalette() const;
    template <typename T>
    void assign(T& field, const T& v, const QString& key, void (CatStore::*notify)());
    template <typename T>
    void assign(T& field, const T& v, void (CatStore::*notify)());
    void persist(const QString& key, bool v);
    void persist(const QString& key, qint64 v);
    void persist(const QString& key, double v);
    void persist(const QString& key, const QString& v);
    void persist(const QString& key, const QStringList& v);

    Defaults& defaults_;
    Config cfg_;

    double activeSeconds_ = 0;
    qint64 life_ = 1;
    QString coat_;
    qint64 talks_ = 0;
    qint64 feeds_ = 0;
    std::optional<QString> equippedSkin_;
    qint64 skinChangesLeft_ = 1;
    QStringList skinsWorn_;
    QList<AlbumEntry> album_;
    QString language_;
    QString personality_;
    bool telemetryEnabled_ = true;
    bool hideInScreenShare_ = true;
    bool onboardingDone_ = false;
    double hunger_ = 0.3;
    double boredom_ = 0.2;
    double sleepy_ = 0.2;
    QString installId_;

    // Set when the stored album could not be read and has not been kept aside yet:
    // the album key is then never written over.
    bool albumUnsafe_ = false;
    QString unreadableAlbumKey_;
    mutable const Palette* paletteCache_ = nullptr;
};
