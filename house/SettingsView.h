#pragma once
// The settings tab: language, personality, usage statistics, automatic
// updates with the version, the accessibility permission, and the Ask section.
#include <QTimer>
#include <QWidget>

#include <functional>

class CatStore;
class ChoiceBar;
class QCheckBox;
class QLabel;
class QPushButton;
class UpdateControls;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    struct Links {
        // Discards queued usage events and their file.
        std::function<void()> optOut;
        // Whether the program may read other programs (polled every 2 s while shown).
        std::function<bool()> trusted;
        // Asks for the permission and opens the desktop's settings.
        std::function<void()> requestAccess;
        // The Ask section at the end, or null.
        std::function<QWidget*()> askSection;
    };
    static constexpr int kTrustPollMs = 2000;
    // The language names as shown in every language, and the codes they choose.
    static const QStringList languageCodes;
    static const QStringList languageNames;
    static const QStringList personalities;

    SettingsView(CatStore& store, UpdateControls* updater, Links links, QWidget* parent = nullptr);

    ChoiceBar* languageBar() const { return language_; }
    ChoiceBar* personalityBar() const { return personality_; }
    QCheckBox* telemetrySwitch() const { return telemetry_; }
    QCheckBox* autoUpdateSwitch() const { return autoUpdate_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* versionLabel() const { return version_; }
    QPushButton* grantButton() const { return grant_; }
    QLabel* grantedLabel() const { return granted_; }
    bool trusted() const { return trusted_; }

    // The selected indices for stored values (unknown values: English, normal).
    static int languageIndex(const QString& code);
    static int personalityIndex(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readTrust();
    void readStore();
    void readUpdater();

    CatStore& store_;
    UpdateControls* updater_;
    Links links_;
    ChoiceBar* language_ = nullptr;
    ChoiceBar* personality_ = nullptr;
    QCheckBox* telemetry_ = nullptr;
    QCheckBox* autoUpdate_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* grant_ = nullptr;
    QLabel* granted_ = nullptr;
    QLabel* grantNote_ = nullptr;
    bool trusted_ = false;
    QTimer trustTimer_;
};
