/*
 * Turns visit state into menu text and keeps the tray menu's changing items current. build() makes
 * the menu and points the guarded members at its items; updateVisitLine() and retitleSleep() then
 * edit those items in place. Each showing of the menu reads the clock and the visit engine through
 * visitLine(), which depends only on its arguments. The engine is borrowed, so it must outlive its
 * use here.
 */
#include "app/StatusMenu.h"

#include "cat/VisitEngine.h"
#include "config/L10n.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>

QString escapeMenuText(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

QString visitCountdown(double seconds)
{
    // NaN and infinity become 0, and the cap keeps the cast to an integer in range. Rounding up
    // first makes 59.2 show as 1:00, and 0:00 appears only once no time is left.
    const double clamped = std::isfinite(seconds) ? std::clamp(std::ceil(seconds), 0.0, 1e9) : 0.0;
    const long long s = static_cast<long long>(clamped);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

std::optional<QString> visitLine(const std::optional<Guest>& guest, const std::optional<OutboundVisit>& outbound,
                                 const QDateTime& now)
{
    // The end time is exclusive: at `until` itself the guest no longer counts and the outbound
    // visit is considered.
    if (guest && guest->until.isValid() && now < guest->until) {
        const double left = now.msecsTo(guest->until) / 1000.0;
        // Part of a minute counts as a whole one: 61 seconds left gives 2.
        const long long minutes = std::max(1LL, static_cast<long long>(std::ceil(left / 60.0)));
        return L10n::format(L10n::t(QStringLiteral("friends.visit.guest")), escapeMenuText(guest->alias), minutes);
    }
    if (outbound && outbound->returnAt.isValid() && now < outbound->returnAt) {
        const double left = now.msecsTo(outbound->returnAt) / 1000.0;
        return L10n::format(L10n::t(QStringLiteral("friends.visit.away")), escapeMenuText(outbound->alias),
                            visitCountdown(left));
    }
    return std::nullopt;
}

StatusMenu::StatusMenu(Actions actions, const VisitEngine* visits)
    : actions_(std::move(actions)), visits_(visits)
{
}

StatusMenu::~StatusMenu()
{
    // The menu has no parent, so it is freed here; if it is already gone the guarded pointer is
    // null and this does nothing.
    delete menu_;
}

QMenu* StatusMenu::build(bool forcedSleep)
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("statusMenu"));
    // Each item keeps its own copy of the action, and an empty one makes the click do nothing.
    auto add = [&](const char* key, const std::function<void()>& action, const QKeySequence& keys) {
        QAction* item = menu->addAction(L10n::t(QString::fromLatin1(key)));
        item->setShortcut(keys);
        // Queued: the menu closes before the action opens a window or quits.
        connect(item, &QAction::triggered, this, [action] {
            if (action)
                action();
        }, Qt::QueuedConnection);
        return item;
    };

    // Starts without text and hidden; updateVisitLine() fills it when there is a visit to show.
    QAction* visit = menu->addAction(QString());
    visit->setEnabled(false);
    visit->setVisible(false);
    add("menu.call", actions_.callCat, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    QAction* sleep = add(forcedSleep ? "menu.wake" : "menu.sleep", actions_.toggleSleep,
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    add("menu.ask", actions_.openAsk, QKeySequence());
    menu->addSeparator();
    add("menu.settings", actions_.openSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu->addSeparator();
    add("menu.quit", actions_.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(menu, &QMenu::aboutToShow, this, [this] { updateVisitLine(now()); });

    // The old menu may be on screen right now (a language change while open).
    if (menu_)
        menu_->deleteLater();
    menu_ = menu;
    visitItem_ = visit;
    sleepItem_ = sleep;
    return menu;
}

void StatusMenu::updateVisitLine(const QDateTime& now)
{
    // Null before the first build() and after the menu that owned the item was deleted.
    if (!visitItem_)
        return;
    const std::optional<QString> line =
        visits_ ? visitLine(visits_->guest(), visits_->outbound(), now) : std::nullopt;
    visitItem_->setEnabled(false);
    visitItem_->setVisible(line.has_value());
    if (line)
        visitItem_->setText(*line);
}

void StatusMenu::retitleSleep(bool forcedSleep)
{
    if (sleepItem_)
        sleepItem_->setText(L10n::t(forcedSleep ? QStringLiteral("menu.wake") : QStringLiteral("menu.sleep")));
}
