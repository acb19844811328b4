#include "app/AppDelegate.h"

#include "ask/AskPanel.h"
#include "cat/CatController.h"
#include "cat/CatStore.h"
#include "app/PresenceBeacon.h"
#include "app/Updater.h"
#include "cat/Telemetry.h"
#include "config/L10n.h"
#include "friends/FriendVisitStore.h"
#include "house/CatHouseWindow.h"
#include "platform/Platform.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The tray's fallback picture: a paw print, drawn at the usual tray sizes.
QIcon pawIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3a, 0x2e, 0x2a));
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

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // The status item: the paw until the cat's own icon can be drawn.
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setIcon(pawIcon());
    statusItem_->setToolTip(L10n::t(QStringLiteral("app.name")));

    QPointer<AppDelegate> self(this);
    cat_->onSleepChange = [](bool) {
        // The tray icon has no sleeping picture yet.
    };

    buildMenu();
    statusItem_->show();

    // A language change arrives before the new value is stored: look the
    // texts up again once it is.
    langObserver_ = connect(&CatStore::shared(), &CatStore::languageChanged, this, [self] {
        QTimer::singleShot(0, self, [self] {
            if (!self)
                return;
            self->buildMenu();
            self->house().setTitle(L10n::t(QStringLiteral("house.title")));
        });
    });

    Telemetry::shared().start();
    PresenceBeacon::shared().start();
    Updater::shared();

    FriendVisitStore::shared().onGuestArrive = [self](const Guest& guest) {
        if (self)
            self->cat_->announceGuest(guest);
    };
    FriendVisitStore::shared().start();

    cat_->start();

    askPanel_->onOpenSettings = [self] {
        if (self)
            self->showHouse();
    };
    cat_->onDoubleClick = [self] {
        if (self)
            self->toggleAsk();
    };
    cat_->onRender = [self](const Rect& catFrame) {
        if (self && self->askPanel_->cat())
            self->askPanel_->follow(catFrame);
    };
}

void AppDelegate::applicationWillTerminate()
{
    Telemetry::shared().stop();
    Telemetry::shared().flush();
}

CatHouseWindow& AppDelegate::house()
{
    if (!house_)
        house_ = std::make_unique<CatHouseWindow>(*cat_);
    return *house_;
}

void AppDelegate::showHouse()
{
    const QRect icon = statusItem_ ? statusItem_->geometry() : QRect();
    if (icon.isValid() && !icon.isEmpty()) {
        const Rect root{double(icon.x()), double(icon.y()), double(icon.width()), double(icon.height())};
        house().presentBelow(Platform::screens().space().toScreen(root));
    } else {
        house().presentNear(cat_->window().catFrame().origin());
    }
}

void AppDelegate::toggleAsk()
{
    if (askPanel_->cat())
        askPanel_->dismiss();
    else
        askPanel_->present(*cat_);
}

void AppDelegate::buildMenu()
{
    auto menu = std::make_unique<QMenu>();
    QAction* quit = menu->addAction(L10n::t(QStringLiteral("menu.quit")));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    statusItem_->setContextMenu(menu.get());
    menu_ = std::move(menu);
}
