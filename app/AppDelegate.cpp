/*
 * Builds the tray icon, its menu and the icon's animation, starts the shared services and the cat,
 * and joins them through callbacks. After start-up nearly everything arrives that way: menu
 * entries, shortcuts, double clicks and links end in small action methods that work on the cat,
 * the Ask panel or the cat house. Calling the cat or toggling its sleep also retitles the menu's
 * sleep entry. The cat and the Ask panel exist from construction, but the tray members stay empty
 * until applicationDidFinishLaunching has run.
 */
#include "app/AppDelegate.h"

#include "app/Hotkeys.h"
#include "app/MenuBarIcon.h"
#include "app/PresenceBeacon.h"
#include "app/StatusMenu.h"
#include "app/Updater.h"
#include "app/UrlRoute.h"
#include "ask/AskPanel.h"
#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "cat/Permissions.h"
#include "cat/FurnitureManager.h"
#include "cat/Telemetry.h"
#include "config/L10n.h"
#include "friends/FriendStore.h"
#include "friends/view/FriendsView.h"
#include "friends/FriendVisitStore.h"
#include "house/CatHouseWindow.h"
#include "house/DesktopFurnitureShelf.h"
#include "house/HouseLinks.h"
#include "house/HouseSettingsLinks.h"
#include "platform/Platform.h"
#include "platform/x11/X11HotKeyGrabber.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {

// The tray's fallback picture when the cat's icon cannot be drawn: a paw print.
QIcon pawIcon()
{
    QIcon icon;
    // QIcon chooses among these pixmaps, so a tray of a common size need not scale a single
    // picture.
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3a, 0x2e, 0x2a));
        // The shapes are laid out on a 24-unit grid. At size 48, s is 2 and the pad becomes 22 by
        // 20 pixels with its corner at (13, 22).
        const double s = size / 24.0;
        p.drawEllipse(QRectF(6.5 * s, 11 * s, 11 * s, 10 * s)); // the pad
        p.drawEllipse(QRectF(2 * s, 7 * s, 4.5 * s, 5.5 * s));  // four toes
        p.drawEllipse(QRectF(6.5 * s, 2.5 * s, 4.5 * s, 5.5 * s));
        p.drawEllipse(QRectF(13 * s, 2.5 * s, 4.5 * s, 5.5 * s));
        p.drawEllipse(QRectF(17.5 * s, 7 * s, 4.5 * s, 5.5 * s));
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

AppDelegate::AppDelegate()
    : cat_(std::make_unique<CatController>())
    , askPanel_(std::make_unique<AskPanel>())
{
    cat_->setVisitEngine(&FriendVisitStore::shared());
}

AppDelegate::~AppDelegate()
{
    // Members are destroyed before the QObject base, so a view still holding this filter could
    // call eventFilter after the tray icon has gone. The view is still reachable here because cat_
    // is alive until after this body.
    if (CatView* view = cat_->window().catView())
        view->removeEventFilter(this);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Several callbacks below are stored in process-wide objects that can outlive this one. The
    // guarded pointer turns null when the delegate is destroyed, and they then do nothing.
    QPointer<AppDelegate> self(this);

    statusItem_ = std::make_unique<QSystemTrayIcon>();
    const QImage first = MenuBarIcon::image(QStringLiteral("sit"));
    statusItem_->setIcon(first.isNull() ? pawIcon() : QIcon(QPixmap::fromImage(first)));
    statusItem_->setToolTip(L10n::t(QStringLiteral("app.name")));

    MenuBarIconAnimator::Options icon;
    // A plain `this` is enough in these two: iconAnimator_ is declared after statusItem_, so the
    // animator that calls them is destroyed before the icon they use.
    icon.show = [this](const QImage& image) { showIconImage(image); };
    icon.visible = [this] { return statusItem_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); };
    // Must come before the animator is made. Its constructor asks visible() at once, and with a
    // hidden icon it would show the first frame and stay still until the next refresh.
    statusItem_->show();
    iconAnimator_ = std::make_unique<MenuBarIconAnimator>(std::move(icon));

    cat_->onSleepChange = [self](bool asleep) {
        if (!self || !self->iconAnimator_ || self->iconAnimator_->sleeping() == asleep)
            return;
        // setSleeping just stores the flag; refresh loads the matching loop and starts it at its
        // first frame. That restart is why a report of the state already shown is turned away
        // above.
        self->iconAnimator_->setSleeping(asleep);
        self->iconAnimator_->refresh();
    };

    StatusMenu::Actions actions;
    actions.callCat = [self] { if (self) self->callCat(); };
    actions.toggleSleep = [self] { if (self) self->toggleSleep(); };
    actions.openAsk = [self] { if (self) self->openAsk(); };
    actions.openSettings = [self] { if (self) self->openSettings(); };
    actions.quit = [self] { if (self) self->quit(); };
    statusMenu_ = std::make_unique<StatusMenu>(std::move(actions), &FriendVisitStore::shared());
    buildMenu();
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A plain click opens the menu too, as a status item does.
        if (why == QSystemTrayIcon::Trigger)
            popUpMenu();
    });

    // A language change arrives before the new value is stored: look the
    // texts up again once it is.
    langObserver_ = connect(&CatStore::shared(), &CatStore::languageChanged, this, [self] {
        // A zero delay runs this on the next pass of the event loop, after the code that emitted
        // the signal has returned.
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->buildMenu();
            // house() builds the window here if nothing has opened it yet.
            self->house().setTitle(L10n::t(QStringLiteral("house.title")));
        });
    });

    Telemetry::shared().start();

    FriendVisitStore::shared().onGuestArrive = [self](const Guest& guest) {
        if (self)
            self->cat_->announceGuest(guest);
    };
    // The guest handler is set first, so an arrival during start() is announced as well.
    FriendVisitStore::shared().start();
    Updater::shared();

    // The furniture stands before the cat looks for boxes.
    FurnitureManager::shared().refresh();
    // A feature that needs accessibility asks through the cat's own question.
    Permissions::setAsker([self] {
        if (self)
            self->cat_->askAccessibility();
    });
    cat_->start();
    PresenceBeacon::shared().start();

    askPanel_->onOpenSettings = [self] {
        if (self)
            self->showHouse();
    };
    cat_->onDoubleClick = [self] {
        if (self)
            self->openAsk();
    };
    // Keeps an open panel with the moving cat. cat() is null while the panel is closed, the same
    // test openAsk uses.
    cat_->onRender = [self](const Rect& catFrame) {
        if (self && self->askPanel_->cat())
            self->askPanel_->follow(catFrame);
    };

    // Where no tray shows the icon, a right-click on the cat opens the menu.
    if (CatView* view = cat_->window().catView())
        view->installEventFilter(this);

    // X11 grabs work only when Qt itself runs on X11. The grabber has to be set before the
    // registrations below, because registerKey asks for the grab once, at registration, and a
    // later grabber would not pick up earlier keys.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        Hotkeys::shared().setGrabber(std::make_unique<X11HotKeyGrabber>());
    Hotkeys::shared().registerKey(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, [self] {
        if (self)
            self->callCat();
    });
    Hotkeys::shared().registerKey(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, [self] {
        if (self)
            self->toggleSleep();
    });
}

void AppDelegate::applicationWillTerminate()
{
    // The upload below waits in a nested event loop: the cat must not go on
    // living (and falling off a window) meanwhile.
    cat_->stop();
    // stop() goes first so that the last usage event is there for flush() to upload.
    Telemetry::shared().stop();
    Telemetry::shared().flush();
}

namespace {

// The visit engine's log as the album reads it.
class EngineVisitLog final : public VisitLogSource {
public:
    EngineVisitLog(FriendVisitStore& engine, QObject* parent)
        : VisitLogSource(parent)
        , engine_(engine)
    {
        // Signal to signal: the change is passed on without data, and listeners read log(), which
        // asks the engine each time and keeps no copy.
        connect(&engine_, &FriendVisitStore::logChanged, this, &VisitLogSource::logChanged);
    }
    QList<VisitLogEntry> log() const override { return engine_.log(); }

private:
    // Not owned; the engine must outlive this object.
    FriendVisitStore& engine_;
};

} // namespace

CatHouseWindow& AppDelegate::house()
{
    // Other methods have to go through house() and not house_, which is null until the first call.
    if (!house_) {
        CatHouseView::Links links;
        links.updater = new UpdateControlsFor<Updater>(Updater::shared(), this);
        links.settings = HouseSettingsLinks::standard();
        links.furniture = new DesktopFurnitureShelf(FurnitureManager::shared(), this);
        // A factory and not a view: each call makes a new one.
        links.friendsTab = [] { return new FriendsView; };
        links.friends = &FriendStore::shared();
        // As a child of the delegate it is deleted by the QObject base, after house_ has been
        // destroyed, so the window can use it for its whole life.
        links.visits = new EngineVisitLog(FriendVisitStore::shared(), this);
        house_ = std::make_unique<CatHouseWindow>(*cat_, std::move(links));
    }
    return *house_;
}

void AppDelegate::showHouse()
{
    // A visible icon can still report an empty rectangle on some desktops, so the geometry is
    // tested too. Without a usable one the house opens near the cat.
    const QRect icon = statusItem_ && statusItem_->isVisible() ? statusItem_->geometry() : QRect();
    if (icon.isValid() && !icon.isEmpty()) {
        const Rect root{double(icon.x()), double(icon.y()), double(icon.width()), double(icon.height())};
        house().presentBelow(Platform::screens().space().toScreen(root));
    } else {
        house().presentNear(cat_->window().catFrame().origin());
    }
}

void AppDelegate::handleURL(const QString& text)
{
    const UrlRoute route = routeUrl(text);
    if (route.code) {
        // Stored before the signal and before the house opens, so whoever reacts to either finds
        // the new code in incomingCode(). A link without a code leaves the previous one in place.
        incomingCode_ = route.code;
        FriendStore::shared().setIncomingCode(route.code);
        emit incomingCodeChanged(*route.code);
    }
    if (route.openHouse)
        showHouse();
}

void AppDelegate::callCat()
{
    // A called cat wakes up: the sleep item must not keep offering "Wake Up".
    cat_->call();
    if (statusMenu_)
        statusMenu_->retitleSleep(cat_->forcedSleep());
}

void AppDelegate::toggleSleep()
{
    // The new state is read back from the cat below and not assumed, so the menu shows what the
    // cat really does.
    cat_->toggleForcedSleep();
    if (statusMenu_)
        statusMenu_->retitleSleep(cat_->forcedSleep());
}

void AppDelegate::openAsk()
{
    // Works as a toggle: a second double click on the cat, or choosing the menu entry again,
    // closes the panel.
    if (askPanel_->cat())
        askPanel_->dismiss();
    else
        askPanel_->present(*cat_);
}

void AppDelegate::openSettings()
{
    showHouse();
}

void AppDelegate::quit()
{
    QCoreApplication::quit();
}

void AppDelegate::buildMenu()
{
    // Needs statusMenu_ and statusItem_ to exist. Passing the current sleep state keeps the sleep
    // entry right when a language change rebuilds the menu.
    QMenu* menu = statusMenu_->build(cat_->forcedSleep());
    // The tray icon does not take ownership of the menu, so it must stay alive elsewhere while it
    // is set here.
    statusItem_->setContextMenu(menu);
}

void AppDelegate::popUpMenu()
{
    if (QMenu* menu = statusMenu_ ? statusMenu_->menu() : nullptr)
        menu->popup(QCursor::pos());
}

void AppDelegate::showIconImage(const QImage& image)
{
    // Copies of one QImage share a cache key, so a frame that returns in the loop finds its icon
    // already converted.
    auto it = iconCache_.find(image.cacheKey());
    if (it == iconCache_.end()) {
        // Each refresh draws new images with new keys, so old entries would pile up. The test runs
        // before the insert: the cache reaches 65 entries, and the next new image empties it
        // first.
        if (iconCache_.size() > 64)
            iconCache_.clear();
        it = iconCache_.insert(image.cacheKey(), QIcon(QPixmap::fromImage(image)));
    }
    statusItem_->setIcon(*it);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == cat_->window().catView()) {
        auto* press = static_cast<QMouseEvent*>(event);
        // Checked at every press, since a tray can appear or vanish while the program runs.
        const bool trayShown = statusItem_ && statusItem_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
        if (press->button() == Qt::RightButton && !trayShown) {
            // After the press is done with: the menu takes the pointer grab.
            QTimer::singleShot(0, this, [this] { popUpMenu(); });
            // Consumes the press, so the cat's view does not handle it as well. Other presses, and
            // right-clicks while the tray shows the icon, pass through.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
