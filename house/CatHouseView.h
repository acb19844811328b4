#pragma once
// The cat house's content: the header with the current life, the tab bar and
// the selected tab in a scroll area that starts at the top on every switch.
#include "house/SettingsView.h"

#include <QWidget>

#include <functional>
#include <optional>

class CatStore;
class ChoiceBar;
class FriendStore;
class FurnitureShelf;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QObject;
class UpdateControls;
class VisitLogSource;

class CatHouseView : public QWidget {
    Q_OBJECT
public:
    enum Tab { Wardrobe = 0, Album = 1, Friends = 2, Settings = 3 };

    struct Links {
        std::function<void()> feed;
        std::function<void()> skinChanged;
        UpdateControls* updater = nullptr;
        FurnitureShelf* furniture = nullptr;
        VisitLogSource* visits = nullptr;
        // Where invitation codes arrive; null: none do.
        FriendStore* friends = nullptr;
        SettingsView::Links settings;
        // The friends tab, built fresh on every switch to it; null: an empty slot.
        std::function<QWidget*()> friendsTab;
    };

    CatHouseView(CatStore& store, Links links, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    void setTab(int tab);
    QWidget* content() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    ChoiceBar* tabBar() const { return tabs_; }
    QPushButton* feedButton() const { return feed_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* hoursLabel() const { return hours_; }
    QProgressBar* progress() const { return progress_; }
    QWidget* header() const { return header_; }

    // Reacts to an incoming invitation code: any code switches to the friends tab.
    void incomingCode(const std::optional<QString>& code);

    const Links& links() const { return links_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readHeader();
    void retitle();
    void showTab();

    CatStore& store_;
    Links links_;
    int tab_ = Wardrobe;
    QWidget* header_ = nullptr;
    QWidget* sprite_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* hours_ = nullptr;
    QPushButton* feed_ = nullptr;
    ChoiceBar* tabs_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    std::string spriteKey_;
    bool headerStale_ = true;
};
