#pragma once
// The Ask part of the settings: answer length, the answer source (the relay or
// a provider with the user's own key), the key and model fields, save, test
// and the provider's get-key page. The choices live in AskSettings and the
// keyring; the form keeps only what is being typed and the line under the box.
#include "ask/AskSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class AskSettingsForm final : public QObject {
    Q_OBJECT
public:
    // Runs one own-key test and hands back the text to show.
    using Tester = std::function<void(const QString& provider, const QString& model, const QString& key,
                                      std::function<void(QString)> done)>;

    explicit AskSettingsForm(AskSettings& settings, Tester tester = {}, QObject* parent = nullptr);

    AskSettings& settings() { return settings_; }

    QString key;    // being typed; a stored key is never read back
    QString model;  // empty: the provider's default
    QString status; // the line under the box
    bool testing() const { return testing_; }

    // Fresh fields for the chosen source.
    void load();
    // Chooses a source; the chosen one again changes nothing (a typed key stays).
    void choose(const QString& id);
    // Stores a typed key and the model; says whether the keyring took the key.
    bool save();
    // Saves, then tests the chosen provider's stored key.
    void test();

    QString keyPlaceholder();
    QString modelPlaceholder() const;
    // The provider's get-key page, when it is a web address.
    QUrl keyUrl() const;
    // The help text: the relay note, a blank line, the key note.
    static QString helpText();

signals:
    void changed();

private:
    AskSettings& settings_;
    Tester tester_;
    bool testing_ = false;
};

class ChoiceBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class QFrame;
class QAbstractButton;

class AskSettingsSection final : public QWidget {
    Q_OBJECT
public:
    explicit AskSettingsSection(QWidget* parent = nullptr, AskSettings* settings = nullptr,
                                AskSettingsForm::Tester tester = {});

    AskSettingsForm& form() { return *form_; }
    QWidget* helpPopup() const { return help_; }
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    class Row;
    void build();
    void refresh();
    void toggleHelp();
    // The length choice beside the title when the row holds it whole, else on
    // the next line.
    int oneRowWidth() const;
    void placeLength(int width);

    AskSettingsForm* form_;
    ChoiceBar* length_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* lengthLine_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* lengthGroup_ = nullptr;
    bool lengthWrapped_ = false;
    QFrame* box_ = nullptr;
    QVBoxLayout* boxLayout_ = nullptr;
    QList<Row*> rows_;
    QWidget* keyFields_ = nullptr;
    QLineEdit* keyEdit_ = nullptr;
    QLineEdit* modelEdit_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* getKey_ = nullptr;
    QLabel* status_ = nullptr;
    QAbstractButton* helpButton_ = nullptr;
    QPointer<QWidget> help_;
};
