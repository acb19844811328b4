#pragma once
// The tray's menu: the visit line, call, sleep or wake, Ask, settings and quit,
// in the current language. Rebuilt whole after a language change; the visit
// line is brought up to date each time the menu is about to show.
#include "cat/Guest.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VisitEngine;

// Menus read "&" as a mnemonic marker: doubled, it shows as typed.
QString escapeMenuText(const QString& text);

// Seconds to "m:ss" below an hour, else "h:mm:ss"; negative counts as 0 and
// fractions round up.
QString visitCountdown(double seconds);

// The visit line for now: a friend's cat staying wins over the own cat away;
// none when neither applies. Aliases are escaped for the menu.
std::optional<QString> visitLine(const std::optional<Guest>& guest, const std::optional<OutboundVisit>& outbound,
                                 const QDateTime& now);

class StatusMenu final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> callCat;
        std::function<void()> toggleSleep;
        std::function<void()> openAsk;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    // visits: where the visit line is read; none: the line stays hidden.
    StatusMenu(Actions actions, const VisitEngine* visits);
    ~StatusMenu() override;

    // A new menu in the current language; the sleep item titled for `forcedSleep`.
    // The previous menu is deleted once it is no longer shown.
    QMenu* build(bool forcedSleep);
    QMenu* menu() const { return menu_; }
    QAction* visitItem() const { return visitItem_; }
    QAction* sleepItem() const { return sleepItem_; }

    // The visit line as of `now` (also run when the menu is about to show).
    void updateVisitLine(const QDateTime& now);
    void retitleSleep(bool forcedSleep);

    // Clock of the visit line (tests set a fixed one).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    Actions actions_;
    const VisitEngine* visits_;
    QPointer<QMenu> menu_;
    QPointer<QAction> visitItem_;
    QPointer<QAction> sleepItem_;
};
