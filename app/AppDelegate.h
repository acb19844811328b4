#pragma once
// The composition root: creates the cat, the Ask panel and (on first use) the
// cat house, puts the tray icon up, starts the long-lived services in a fixed
// order and joins them through their callbacks. One instance, main thread only.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

class AskPanel;
class CatController;
class CatHouseWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;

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

private:
    void buildMenu();
    void toggleAsk();

    std::unique_ptr<CatController> cat_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    QPointer<QAction> sleepItem_;
    QPointer<QAction> visitItem_;
    QMetaObject::Connection langObserver_;
    std::unique_ptr<CatHouseWindow> house_;
    std::unique_ptr<AskPanel> askPanel_;
    std::unique_ptr<QMenu> menu_;
};
