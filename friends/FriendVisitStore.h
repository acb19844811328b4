#pragma once
// The visit engine. It does not visit anyone yet: the cat is never away and no
// guest arrives.
#include "cat/Guest.h"
#include "cat/VisitEngine.h"

#include <QObject>

#include <functional>
#include <optional>

class FriendVisitStore final : public QObject, public VisitEngine {
    Q_OBJECT
public:
    // The one visit engine, created on first use and never destroyed.
    static FriendVisitStore& shared();

    // Starts the engine once; later calls do nothing.
    void start();

    bool isAway(const std::optional<QDateTime>& at = std::nullopt) const override;
    std::optional<OutboundVisit> outbound() const override { return outbound_; }
    std::optional<Guest> guest() const override { return guest_; }

    // Run on the main thread when a new guest arrives.
    std::function<void(const Guest&)> onGuestArrive;

private:
    FriendVisitStore() = default;

    bool started_ = false;
    std::optional<OutboundVisit> outbound_;
    std::optional<Guest> guest_;
};
