#pragma once
// The composition root: creates the cat, the Ask panel and (on first use) the
// cat house, puts the tray icon and its menu up, starts the long-lived
// services in a fixed order, joins them through their callbacks, registers the
// global shortcuts and takes the program's links. One instance, main thread only.
#include <QHash>
#include <QIcon>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class AskPanel;
class CatController;
class CatHouseWindow;
class MenuBarIconAnimator;
class QMenu;
class QSystemTrayIcon;
class StatusMenu;

class AppDelegate final : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Once the event loop runs: the tray icon, the services, the cat.
    void applicationDidFinishLaunching();
    // At quit: the last usage event and its upload.
    void applicationWillTerminate();

    CatController& cat() { return *cat_; }
    // The cat house, created on first use.
    CatHouseWindow& house();
    void showHouse();

    // A link of the program's scheme: "invite" (with an optional code) and
    // "open" open the cat house; anything else is ignored.
    void handleURL(const QString& text);

    // The menu's actions; callCat and toggleSleep are also the global shortcuts.
    void callCat();
    void toggleSleep();
    void openAsk();
    void openSettings();
    void quit();

    // The last invite code a link handed over, for the friends tab to take up.
    const std::optional<QString>& incomingCode() const { return incomingCode_; }

    StatusMenu* statusMenu() const { return statusMenu_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }

signals:
    void incomingCodeChanged(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    // Opens the status menu at the pointer (a click on the tray icon, or on
    // the cat where no tray shows the icon).
    void popUpMenu();
    void showIconImage(const QImage& image);

    std::unique_ptr<CatController> cat_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<MenuBarIconAnimator> iconAnimator_;
    std::unique_ptr<StatusMenu> statusMenu_;
    QMetaObject::Connection langObserver_;
    std::unique_ptr<CatHouseWindow> house_;
    std::unique_ptr<AskPanel> askPanel_;
    std::optional<QString> incomingCode_;
    QHash<qint64, QIcon> iconCache_; // per frame image, so a tick converts nothing
};
