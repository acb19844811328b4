/*
 * Keeps the cat's lasting state in memory and in the defaults. The constructor loads the saved
 * values, and from then on the setters change the field, write it through where it is kept, and
 * then send signals. Hunger, boredom and sleepiness live in memory only. Stage, size and palette
 * are worked out from the stored values and the configuration, and completeJourney and wear change
 * several values at once by going through the setters.
 */
#include "cat/CatStore.h"

#include "config/SharedConfig.h"
#include "platform/Defaults.h"

#include <QRandomGenerator>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <limits>
#include <string>

namespace {

// These strings are the names under which values are already saved. Changing one makes the saved
// value look absent.
const QString kActiveSeconds = QStringLiteral("activeSeconds");
const QString kLife = QStringLiteral("life");
const QString kCoat = QStringLiteral("coat");
const QString kTalks = QStringLiteral("lifeTalks");
const QString kFeeds = QStringLiteral("lifeFeeds");
const QString kEquippedSkin = QStringLiteral("equippedSkin");
const QString kSkinChangesLeft = QStringLiteral("skinChangesLeft");
const QString kSkinsWorn = QStringLiteral("skinsWorn");
const QString kAlbum = QStringLiteral("album");
const QString kLanguage = QStringLiteral("language");
const QString kPersonality = QStringLiteral("personality");
const QString kTelemetryEnabled = QStringLiteral("telemetryEnabled");
const QString kHideInScreenShare = QStringLiteral("hideInScreenShare");
const QString kOnboardingDone = QStringLiteral("onboardingDone");
const QString kInstallId = QStringLiteral("installId");
// Where an album that could not be read is kept, so a new life never overwrites it.
const QString kUnreadableAlbum = QStringLiteral("albumUnreadable");

// The configuration may key its maps by std::string or QString.
QString toQ(const std::string& s) { return QString::fromStdString(s); }
[[maybe_unused]] QString toQ(const QString& s) { return s; }

const CatStore::Palette& emptyPalette()
{
    // Static, because callers get a reference and palette() keeps a pointer to it.
    static const CatStore::Palette p;
    return p;
}

} // namespace

const QStringList CatStore::basicCoats = {QStringLiteral("nero"), QStringLiteral("mackerel"), QStringLiteral("cheese")};

CatStore& CatStore::shared()
{
    // Created on the first call and never deleted, so the reference stays valid even while other
    // static objects are destroyed at exit.
    static CatStore* store = new CatStore(Defaults::shared(),
        Config{SharedConfig::behavior().growth, SharedConfig::sprites().coats, SharedConfig::skins().skins});
    return *store;
}

// Fields are set directly here rather than through the setters, so loading sends no signals.
CatStore::CatStore(Defaults& defaults, Config config, QObject* parent)
    : QObject(parent), defaults_(defaults), cfg_(std::move(config))
{
    defaults_.registerDefaults(QVariantMap{
        {kLife, qint64(1)},
        {kLanguage, QStringLiteral("en")},
        {kPersonality, QStringLiteral("normal")},
        {kTelemetryEnabled, true},
        {kHideInScreenShare, true},
    });

    // A stored value of another type reads as the value of an absent key.
    if (auto d = defaults_.doubleValue(kActiveSeconds))
        activeSeconds_ = *d;
    else if (auto i = defaults_.intValue(kActiveSeconds))
        activeSeconds_ = double(*i);
    life_ = defaults_.intValue(kLife).value_or(1);
    // Without a saved coat one is drawn from all coats; the last line of the constructor saves it.
    if (auto c = defaults_.stringValue(kCoat))
        coat_ = *c;
    else
        coat_ = randomCoat(QString());

    if (auto s = defaults_.stringValue(kEquippedSkin))
        equippedSkin_ = *s;
    talks_ = defaults_.intValue(kTalks).value_or(0);
    feeds_ = defaults_.intValue(kFeeds).value_or(0);
    skinChangesLeft_ = defaults_.intValue(kSkinChangesLeft).value_or(1);
    skinsWorn_ = defaults_.stringArrayValue(kSkinsWorn).value_or(QStringList());

    // No stored album is simply an empty one. A stored album that cannot be decoded is a different
    // case, because the next write would destroy it.
    if (defaults_.hasStoredValue(kAlbum)) {
        const auto data = defaults_.dataValue(kAlbum);
        const auto decoded = data ? AlbumEntry::decode(*data) : std::nullopt;
        if (decoded) {
            album_ = *decoded;
        } else {
            // Set before the attempt to keep a copy; keepUnreadableAlbum clears it only once a
            // copy is known to exist.
            albumUnsafe_ = true;
            keepUnreadableAlbum();
        }
    }

    language_ = defaults_.stringValue(kLanguage).value_or(QStringLiteral("en"));
    personality_ = defaults_.stringValue(kPersonality).value_or(QStringLiteral("normal"));
    telemetryEnabled_ = defaults_.boolValue(kTelemetryEnabled).value_or(true);
    hideInScreenShare_ = defaults_.boolValue(kHideInScreenShare).value_or(true);
    onboardingDone_ = defaults_.boolValue(kOnboardingDone).value_or(false);

    // The needs are not saved, so each launch starts from the same values that completeJourney
    // gives a new cat.
    hunger_ = 0.3;
    boredom_ = 0.2;
    sleepy_ = 0.2;

    // An empty saved id counts as none and is replaced by a new one, which is saved at once.
    if (auto id = defaults_.stringValue(kInstallId); id && !id->isEmpty()) {
        installId_ = *id;
    } else {
        installId_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        defaults_.setString(kInstallId, installId_);
    }

    // A coat drawn on first launch stays the cat's coat from then on.
    defaults_.setString(kCoat, coat_);
}

CatStore::~CatStore() = default;

// Draws any configured coat but the excepted one. If that leaves none, the cat keeps the excepted
// coat, or gets cheese when there was no exception: with nero as the only coat, a nero cat stays
// nero.
QString CatStore::randomCoat(const QString& except) const
{
    QStringList names;
    for (const auto& [name, palette] : cfg_.coats) {
        const QString n = toQ(name);
        if (n != except)
            names.append(n);
    }
    if (names.isEmpty())
        return except.isEmpty() ? QStringLiteral("cheese") : except;
    return names.at(QRandomGenerator::global()->bounded(qsizetype(names.size())));
}

// Keeps an album that did not decode under a key of its own before anything may
// write the album key. Earlier kept copies are never replaced.
void CatStore::keepUnreadableAlbum()
{
    const QVariant raw = defaults_.value(kAlbum);
    // The keys tried are albumUnreadable, albumUnreadable.2, albumUnreadable.3 and so on, up to
    // 999.
    for (int n = 1; n < 1000; ++n) {
        const QString key = n == 1 ? kUnreadableAlbum : kUnreadableAlbum + QLatin1Char('.') + QString::number(n);
        if (defaults_.hasStoredValue(key)) {
            // A copy equal in value and type is this same album, kept on an earlier run. It is
            // reused, so repeated launches do not pile up copies.
            if (defaults_.value(key) == raw && defaults_.type(key) == defaults_.type(kAlbum)) {
                unreadableAlbumKey_ = key;
                albumUnsafe_ = false;
                return;
            }
            continue;
        }
        defaults_.setValue(key, raw);
        // Reading the copy back is the proof that it was kept. If it does not match, albumUnsafe_
        // stays set and the album key is not written.
        if (defaults_.hasStoredValue(key) && defaults_.value(key) == raw) {
            unreadableAlbumKey_ = key;
            albumUnsafe_ = false;
        }
        return;
    }
}

// Every assignment is written through before anyone hears of it, so an
// observer reading the defaults sees the new value.
template <typename T>
void CatStore::assign(T& field, const T& v, const QString& key, void (CatStore::*notify)())
{
    // There is no test for an equal value: assigning the same one again still writes and signals.
    field = v;
    persist(key, v);
    emit (this->*notify)();
    emit changed();
}

template <typename T>
void CatStore::assign(T& field, const T& v, void (CatStore::*notify)())
{
    // For values that are not saved: the same order of signals, without a key or a write.
    field = v;
    emit (this->*notify)();
    emit changed();
}

// assign picks one of these by the type of its field, so that type decides how the value is stored
// and must match how the constructor reads it.
void CatStore::persist(const QString& key, bool v) { defaults_.setBool(key, v); }
void CatStore::persist(const QString& key, qint64 v) { defaults_.setInt(key, v); }
void CatStore::persist(const QString& key, double v) { defaults_.setDouble(key, v); }
void CatStore::persist(const QString& key, const QString& v) { defaults_.setString(key, v); }
void CatStore::persist(const QString& key, const QStringList& v) { defaults_.setStringArray(key, v); }

void CatStore::setActiveSeconds(double v)
{
    assign(activeSeconds_, v, kActiveSeconds, &CatStore::activeSecondsChanged);
}

void CatStore::setLife(qint64 v)
{
    assign(life_, v, kLife, &CatStore::lifeChanged);
}

void CatStore::setCoat(const QString& v)
{
    // Dropped before assign sends its signals, so an observer that asks for the palette gets the
    // new one.
    paletteCache_ = nullptr;
    assign(coat_, v, kCoat, &CatStore::coatChanged);
}

void CatStore::setTalks(qint64 v)
{
    assign(talks_, v, kTalks, &CatStore::talksChanged);
}

void CatStore::setFeeds(qint64 v)
{
    assign(feeds_, v, kFeeds, &CatStore::feedsChanged);
}

void CatStore::setEquippedSkin(const std::optional<QString>& v)
{
    paletteCache_ = nullptr;
    // Does not use assign because no skin is stored as a missing key, which the constructor reads
    // back as no skin.
    equippedSkin_ = v;
    if (v)
        defaults_.setString(kEquippedSkin, *v);
    else
        defaults_.remove(kEquippedSkin);
    emit equippedSkinChanged();
    emit changed();
}

void CatStore::setSkinChangesLeft(qint64 v)
{
    assign(skinChangesLeft_, v, kSkinChangesLeft, &CatStore::skinChangesLeftChanged);
}

void CatStore::setSkinsWorn(const QStringList& v)
{
    assign(skinsWorn_, v, kSkinsWorn, &CatStore::skinsWornChanged);
}

void CatStore::setAlbum(const QList<AlbumEntry>& v)
{
    // The album counts towards unlocking skins, so a new entry can change which palette applies.
    paletteCache_ = nullptr;
    album_ = v;
    writeAlbum();
    emit albumChanged();
    emit changed();
}

void CatStore::writeAlbum()
{
    if (albumUnsafe_) {
        // The album that could not be read is still only under its own key: try
        // once more to keep it aside, and leave it untouched if that fails.
        keepUnreadableAlbum();
        // The album then stays in memory only, and the next setAlbum tries again.
        if (albumUnsafe_)
            return;
    }
    defaults_.setData(kAlbum, AlbumEntry::encode(album_));
}

void CatStore::setLanguage(const QString& v)
{
    assign(language_, v, kLanguage, &CatStore::languageChanged);
}

void CatStore::setPersonality(const QString& v)
{
    assign(personality_, v, kPersonality, &CatStore::personalityChanged);
}

void CatStore::setTelemetryEnabled(bool v)
{
    assign(telemetryEnabled_, v, kTelemetryEnabled, &CatStore::telemetryEnabledChanged);
}

void CatStore::setHideInScreenShare(bool v)
{
    assign(hideInScreenShare_, v, kHideInScreenShare, &CatStore::hideInScreenShareChanged);
}

void CatStore::setOnboardingDone(bool v)
{
    assign(onboardingDone_, v, kOnboardingDone, &CatStore::onboardingDoneChanged);
}

void CatStore::setHunger(double v)
{
    assign(hunger_, v, &CatStore::hungerChanged);
}

void CatStore::setBoredom(double v)
{
    assign(boredom_, v, &CatStore::boredomChanged);
}

void CatStore::setSleepy(double v)
{
    assign(sleepy_, v, &CatStore::sleepyChanged);
}

// Searches from the last stage back for the first one already reached, so the stages must be in
// rising order of fromHours. With stages from 0, 10 and 50 hours, 12 hours gives the second. Hours
// below every stage give the first.
CatStore::Stage CatStore::stage() const
{
    const auto& stages = cfg_.growth.stages;
    if (stages.empty())
        return Stage{};
    const double hours = activeSeconds_ / 3600.0;
    for (auto it = stages.rbegin(); it != stages.rend(); ++it)
        if (it->fromHours <= hours)
            return *it;
    return stages.front();
}

// Lets the cat grow smoothly between stages instead of jumping. With scale 0.5 from 0 hours and
// 1.0 from 10 hours, 5 hours is halfway and gives 0.75.
double CatStore::scale() const
{
    const auto& stages = cfg_.growth.stages;
    if (stages.empty())
        return 1.0;
    const double hours = activeSeconds_ / 3600.0;
    // Ends as the number of the current stage counted from 1, so stages[i - 1] is the current one
    // and stages[i] the next. 0 means that no stage has been reached.
    std::size_t i = stages.size();
    while (i > 0 && !(stages[i - 1].fromHours <= hours))
        --i;
    if (i == 0)
        return stages.front().scale;
    const auto& cur = stages[i - 1];
    // In the last stage the target is its own scale, so the size stays the same however far the
    // journey is.
    double next = cfg_.growth.journeyHours;
    double target = cur.scale;
    if (i < stages.size()) {
        next = stages[i].fromHours;
        target = stages[i].scale;
    }
    double span = next - cur.fromHours;
    // Keeps the division below from dividing by zero when two stages start together. Written as a
    // negation, it catches NaN as well.
    if (!(span >= 0.001))
        span = 0.001;
    // Clamped so that the size never goes past the next stage's scale.
    const double t = std::clamp((hours - cur.fromHours) / span, 0.0, 1.0);
    return cur.scale + (target - cur.scale) * t;
}

qint64 CatStore::lifeInRound() const
{
    // At least 1, since a remainder by 0 is undefined. With 9 lives, life 9 gives 9 and life 10
    // starts again at 1.
    const qint64 lives = std::max<qint64>(1, qint64(cfg_.growth.lives));
    // A stored life below 1 counts as the first (and cannot overflow here).
    return ((std::max<qint64>(life_, 1) - 1) % lives) + 1;
}

const CatStore::Palette& CatStore::palette() const
{
    // Read on every drawn frame: looked up again only after the look changed.
    if (!paletteCache_)
        paletteCache_ = &lookUpPalette();
    // The pointer leads into cfg_ or to the static empty palette, so a change to cfg_ would have
    // to clear the cache too.
    return *paletteCache_;
}

const CatStore::Palette& CatStore::lookUpPalette() const
{
    // The equipped skin wins if it is unlocked and configured. Otherwise the coat's palette is
    // used, then the first configured coat, and last the empty palette, so there is always
    // something to return.
    if (equippedSkin_ && isUnlocked(*equippedSkin_)) {
        for (const auto& skin : cfg_.skins)
            if (toQ(skin.id) == *equippedSkin_)
                return skin.palette;
    }
    for (const auto& [name, palette] : cfg_.coats)
        if (toQ(name) == coat_)
            return palette;
    if (!cfg_.coats.empty())
        return cfg_.coats.begin()->second;
    return emptyPalette();
}

// Closes the current life as an album entry and resets the store for the next. The entry must be
// filled first, because the setters below overwrite the values it records. The equipped skin and
// the skins worn carry over.
void CatStore::completeJourney()
{
    AlbumEntry entry;
    entry.life = life_;
    entry.coat = coat_;
    entry.hours = activeSeconds_ / 3600.0;
    entry.departedAt = QDateTime::currentDateTimeUtc();
    entry.talks = talks_;
    entry.feeds = feeds_;
    // Works on a copy so that the change goes through setAlbum, which writes and signals it.
    QList<AlbumEntry> album = album_;
    album.append(entry);
    setAlbum(album);

    setTalks(0);
    setFeeds(0);
    // At the largest value the life stays put, as adding 1 would overflow a signed number.
    setLife(life_ < std::numeric_limits<qint64>::max() ? life_ + 1 : life_);
    setActiveSeconds(0);

    // The old coat is excepted, so the new cat looks different whenever another coat is
    // configured.
    setCoat(randomCoat(coat_));
    setSkinChangesLeft(1);

    setHunger(0.3);
    setBoredom(0.2);
    setSleepy(0.2);
}

bool CatStore::isUnlocked(const QString& skinId) const
{
    for (const auto& skin : cfg_.skins) {
        if (toQ(skin.id) != skinId)
            continue;
        // A skin with value 3 opens once the album holds three finished lives. A skin without this
        // kind of condition is open from the start.
        if (skin.unlock && toQ(skin.unlock->type) == QLatin1String("lives"))
            return album_.size() >= skin.unlock->value;
        return true;
    }
    // An id that is not in the configuration counts as locked, so lookUpPalette falls back to the
    // coat.
    return false;
}

WearState CatStore::wearState() const
{
    return WearState{coat_, equippedSkin_, skinChangesLeft_, skinsWorn_};
}

// SkinRule works out the whole next state from a snapshot before anything is set, so a false
// result leaves the store as it was.
bool CatStore::wear(const WearTarget& target, WearVerdict verdict)
{
    if (verdict == WearVerdict::refused)
        return false;
    const auto next = SkinRule::apply(wearState(), target, verdict);
    if (!next)
        return false;
    // Each setter signals by itself, so an observer may see the new coat together with the old
    // skin until the last one has run.
    setCoat(next->coat);
    setEquippedSkin(next->equippedSkin);
    setSkinChangesLeft(next->skinChangesLeft);
    setSkinsWorn(next->skinsWorn);
    return true;
}
