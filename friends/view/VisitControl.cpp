/*
 * Adapts the friend visit store to the VisitControl interface. Reads and the switch go straight
 * through, the engine's three change signals become the single changed(), and a VisitError thrown
 * while sending is turned into a delayed answer. shared() hands out one adapter over the shared
 * engine.
 */
#include "friends/view/VisitControl.h"

#include "friends/FriendVisitStore.h"

#include <QTimer>

#include <cmath>

namespace {

// The program's visit engine seen through VisitControl.
class EngineControl final : public VisitControl {
public:
    explicit EngineControl(FriendVisitStore& engine)
        : engine_(engine)
    {
        connect(&engine_, &FriendVisitStore::outboundChanged, this, &VisitControl::changed);
        connect(&engine_, &FriendVisitStore::guestChanged, this, &VisitControl::changed);
        connect(&engine_, &FriendVisitStore::acceptGuestsChanged, this, &VisitControl::changed);
    }

    std::optional<OutboundVisit> outbound() const override { return engine_.outbound(); }
    std::optional<Guest> guest() const override { return engine_.guest(); }
    bool acceptGuests() const override { return engine_.acceptGuests(); }
    void setAcceptGuests(bool on) override { engine_.setAcceptGuests(on); }
    std::optional<VisitError> sendBlocker(const QString& friendId, const QDateTime& at) const override
    {
        return engine_.sendBlocker(friendId, at);
    }
    void send(const QString& friendId, const std::optional<QString>& coat, const std::optional<QString>& skin,
              QObject* context, SendDone done) override
    {
        // The engine throws a blocker at once; the tab hears it like any answer,
        // on the next turn.
        try {
            // done goes in as a plain argument, not moved, since the catch below still needs it.
            engine_.send(friendId, coat, skin, context, done);
        } catch (const VisitError& blocker) {
            // The zero timer fires from the event loop, after send() has returned, and is dropped
            // if context is destroyed first.
            QTimer::singleShot(0, context, [done = std::move(done), blocker] { done(blocker); });
        }
    }

private:
    FriendVisitStore& engine_;
};

} // namespace

VisitControl& VisitControl::shared()
{
    // Created on first use and never deleted, so the returned reference stays valid during program
    // exit.
    static EngineControl* control = new EngineControl(FriendVisitStore::shared());
    return *control;
}

QString VisitControl::countdown(double seconds)
{
    return FriendVisitStore::countdown(seconds);
}
