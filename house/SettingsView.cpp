/*
 * Builds the settings tab once in the constructor and keeps its controls in step with the store,
 * the updater and the accessibility permission. A user's action goes out through a setter or a
 * link; values come back through readStore, readUpdater and readTrust, which also set the first
 * state. Store and updater announce changes by signal, while the permission is polled by a timer
 * that runs between show and hide. The store and the updater are not owned here and must outlive
 * the view.
 */
#include "house/SettingsView.h"

#include "cat/CatStore.h"
#include "config/L10n.h"
#include "config/look/ChoiceBar.h"
#include "config/look/SwitchStyle.h"
#include "house/HouseLinks.h"
#include "house/HouseWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// languageNames runs parallel to this list: the bar's index picks the code here, so both need the
// same order. Index 1 shows 한국어 and stores "ko".
const QStringList SettingsView::languageCodes{QStringLiteral("en"), QStringLiteral("ko"), QStringLiteral("ja")};
const QStringList SettingsView::languageNames{QStringLiteral("English"), QString::fromUtf8("한국어"),
                                              QString::fromUtf8("日本語")};
const QStringList SettingsView::personalities{QStringLiteral("calm"), QStringLiteral("normal"), QStringLiteral("naughty")};

namespace {
QLabel* sectionTitle(const QString& key, QWidget* parent)
{
    return HouseWidgets::label(L10n::t(key), 15, QFont::Bold, 1.0, false, parent);
}

QCheckBox* switchRow(const QString& key, QWidget* parent)
{
    auto* box = new QCheckBox(L10n::t(key), parent);
    box->setObjectName(key);
    box->setAccessibleName(L10n::t(key));
    return box;
}
} // namespace

int SettingsView::languageIndex(const QString& code)
{
    const qsizetype i = languageCodes.indexOf(code);
    return i < 0 ? 0 : int(i);
}

int SettingsView::personalityIndex(const QString& name)
{
    // The fallback 1 is the position of "normal" in personalities and must move with it.
    const qsizetype i = personalities.indexOf(name);
    return i < 0 ? 1 : int(i);
}

SettingsView::SettingsView(CatStore& store, UpdateControls* updater, Links links, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , updater_(updater)
    , links_(std::move(links))
{
    setObjectName(QStringLiteral("settingsView"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(18);

    // Language.
    auto* lang = new QVBoxLayout;
    lang->setSpacing(8);
    lang->addWidget(sectionTitle(QStringLiteral("house.language"), this));
    language_ = new ChoiceBar(languageNames, languageIndex(store_.language()), 14, 36, this);
    language_->setObjectName(QStringLiteral("languageBar"));
    language_->setAccessibleName(L10n::t(QStringLiteral("house.language")));
    // The range check guards the list lookup; the comparison skips a write when the stored
    // language is already the chosen one.
    connect(language_, &ChoiceBar::selectionChanged, this, [this](int i) {
        if (i >= 0 && i < languageCodes.size() && store_.language() != languageCodes[i])
            store_.setLanguage(languageCodes[i]);
    });
    lang->addWidget(language_);
    col->addLayout(lang);

    // Personality.
    auto* pers = new QVBoxLayout;
    pers->setSpacing(8);
    pers->addWidget(sectionTitle(QStringLiteral("house.personality"), this));
    QStringList titles;
    // Titles follow the order of personalities, so the index the bar reports fits that list: 2 is
    // "naughty".
    for (const QString& p : personalities)
        titles << L10n::t(QStringLiteral("personality.") + p);
    personality_ = new ChoiceBar(titles, personalityIndex(store_.personality()), 14, 36, this);
    personality_->setObjectName(QStringLiteral("personalityBar"));
    personality_->setAccessibleName(L10n::t(QStringLiteral("house.personality")));
    connect(personality_, &ChoiceBar::selectionChanged, this, [this](int i) {
        if (i >= 0 && i < personalities.size() && store_.personality() != personalities[i])
            store_.setPersonality(personalities[i]);
    });
    pers->addWidget(personality_);
    col->addLayout(pers);

    // Switches. Hiding from screen sharing cannot work on X11 (any client can
    // read the screen), so it is not offered.
    auto* switches = new QVBoxLayout;
    switches->setSpacing(6);
    telemetry_ = switchRow(QStringLiteral("house.telemetry"), this);
    // clicked fires for user clicks and not for setChecked, so reading the store back cannot
    // trigger an opt-out. The switch is stored as off before optOut runs.
    connect(telemetry_, &QCheckBox::clicked, this, [this](bool on) {
        store_.setTelemetryEnabled(on);
        if (!on && links_.optOut)
            links_.optOut();
    });
    switches->addWidget(telemetry_);
    // Without an updater or its controller the switch is not created: autoUpdate_ and check_ stay
    // null, and autoUpdateSwitch() and checkButton() return null.
    if (updater_ && updater_->hasController()) {
        autoUpdate_ = switchRow(QStringLiteral("house.autoUpdate"), this);
        connect(autoUpdate_, &QCheckBox::clicked, this, [this](bool on) {
            updater_->setAutomaticallyChecks(on);
            // Shows the setting the updater reports after the call, even if it differs from the
            // click.
            readUpdater();
        });
        switches->addWidget(autoUpdate_);
        connect(updater_, &UpdateControls::changed, this, &SettingsView::readUpdater);
    }
    col->addLayout(switches);

    // Version.
    auto* ver = new QHBoxLayout;
    // The version is shown even without a controller; "dev" stands in when there is no updater at
    // all.
    version_ = HouseWidgets::label(
        L10n::format(L10n::t(QStringLiteral("house.version")), updater_ ? updater_->version() : QStringLiteral("dev")), 13,
        QFont::Normal, 0.8, false, this);
    version_->setObjectName(QStringLiteral("versionText"));
    ver->addWidget(version_);
    ver->addStretch(1);
    if (updater_ && updater_->hasController()) {
        check_ = HouseWidgets::pill(L10n::t(QStringLiteral("house.checkUpdate")), false, 13, this);
        check_->setObjectName(QStringLiteral("checkUpdate"));
        connect(check_, &QPushButton::clicked, this, [this] { updater_->checkNow(); });
        ver->addWidget(check_);
    }
    col->addLayout(ver);

    // Accessibility.
    auto* axCol = new QVBoxLayout;
    axCol->setSpacing(4);
    auto* ax = new QHBoxLayout;
    ax->setSpacing(12);
    QLabel* axText = HouseWidgets::label(L10n::t(QStringLiteral("house.accessibility")), 14, QFont::Normal, 1.0, true, this);
    ax->addWidget(axText, 1);
    ax->addSpacing(8);
    granted_ = HouseWidgets::label(QString::fromUtf8("✅ ") + L10n::t(QStringLiteral("house.granted")), 14,
                                   QFont::DemiBold, 1.0, false, this);
    granted_->setObjectName(QStringLiteral("accessGranted"));
    ax->addWidget(granted_);
    grant_ = HouseWidgets::pill(L10n::t(QStringLiteral("house.grant")), true, 13, this);
    grant_->setObjectName(QStringLiteral("grantAccess"));
    grant_->setToolTip(L10n::t(QStringLiteral("house.grant.note")));
    grant_->setAccessibleDescription(L10n::t(QStringLiteral("house.grant.note")));
    connect(grant_, &QPushButton::clicked, this, [this] {
        if (links_.requestAccess)
            links_.requestAccess();
        // Read at once, so a permission already granted shows without waiting for the next poll.
        readTrust();
    });
    ax->addWidget(grant_);
    axCol->addLayout(ax);
    // Turning it on here switches the desktop's accessibility bus on for every program: say so.
    grantNote_ = HouseWidgets::label(L10n::t(QStringLiteral("house.grant.note")), 12, QFont::Normal, 0.7, true, this);
    grantNote_->setObjectName(QStringLiteral("grantNote"));
    axCol->addWidget(grantNote_);
    col->addLayout(axCol);

    if (links_.askSection)
        if (QWidget* ask = links_.askSection()) {
            // The view takes ownership here; a null widget adds nothing.
            ask->setParent(this);
            col->addWidget(ask);
        }
    col->addStretch(1);

    SwitchStyle::apply(this);
    trustTimer_.setInterval(kTrustPollMs);
    connect(&trustTimer_, &QTimer::timeout, this, &SettingsView::readTrust);
    // These signals can share a loop because their member pointers have the same type; a signal
    // with other parameters needs its own connect.
    for (auto sig : {&CatStore::languageChanged, &CatStore::personalityChanged, &CatStore::telemetryEnabledChanged})
        connect(&store_, sig, this, &SettingsView::readStore);
    readStore();
    readUpdater();
    readTrust();
}

void SettingsView::readStore()
{
    // Signals are blocked while values are copied in, so that the bars cannot send them back to
    // the store as new choices.
    QSignalBlocker a(language_), b(personality_), c(telemetry_);
    language_->setSelection(languageIndex(store_.language()));
    personality_->setSelection(personalityIndex(store_.personality()));
    telemetry_->setChecked(store_.telemetryEnabled());
}

void SettingsView::readUpdater()
{
    // The constructor calls this even when no switch was made.
    if (autoUpdate_ && updater_) {
        QSignalBlocker block(autoUpdate_);
        autoUpdate_->setChecked(updater_->automaticallyChecks());
    }
}

void SettingsView::readTrust()
{
    // With no link the answer is no, which shows the grant button and its note in place of the
    // granted label.
    trusted_ = links_.trusted ? links_.trusted() : false;
    granted_->setVisible(trusted_);
    grant_->setVisible(!trusted_);
    grantNote_->setVisible(!trusted_);
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Polling stops while hidden, so the permission may have changed: check now instead of after
    // the first 2 s.
    readTrust();
    trustTimer_.start();
}

void SettingsView::hideEvent(QHideEvent* event)
{
    trustTimer_.stop();
    QWidget::hideEvent(event);
}
