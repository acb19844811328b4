#include "friends/view/VisitControl.h"

#include "friends/FriendVisitStore.h"

#include <QTimer>

#include <cmath>

namespace {

// The program's engine seen through VisitControl. The engine on this branch
// does not send yet: it never has a visit or a guest, and a send answers a
// server failure.
class EngineControl final : public VisitControl {
public:
    explicit EngineControl(FriendVisitStore& engine) : engine_(engine) {}

    std::optional<OutboundVisit> outbound() const override { return engine_.outbound(); }
    std::optional<Guest> guest() const override { return engine_.guest(); }
    bool acceptGuests() const override { return accept_; }
    void setAcceptGuests(bool on) override
    {
        if (on == accept_)
            return;
        accept_ = on;
        emit changed();
    }
    std::optional<VisitError> sendBlocker(const QString&, const QDateTime& at) const override
    {
        if (engine_.isAway(at))
            return VisitError::of(VisitError::Kind::away);
        if (const auto g = engine_.guest(); g && at < g->until)
            return VisitError::of(VisitError::Kind::guestHome);
        return std::nullopt;
    }
    void send(const QString&, const std::optional<QString>&, const std::optional<QString>&, QObject* context,
              SendDone done) override
    {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(VisitError::of(VisitError::Kind::server)); });
    }

private:
    FriendVisitStore& engine_;
    bool accept_ = true;
};

} // namespace

VisitControl& VisitControl::shared()
{
    static EngineControl* control = new EngineControl(FriendVisitStore::shared());
    return *control;
}

QString VisitControl::countdown(double seconds)
{
    const long long total = std::isfinite(seconds) ? std::max(0LL, (long long)std::ceil(std::min(seconds, 1e12))) : 0;
    const long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    if (h == 0)
        return QString::asprintf("%lld:%02lld", m, s);
    return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
}
