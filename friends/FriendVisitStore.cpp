#include "friends/FriendVisitStore.h"

FriendVisitStore& FriendVisitStore::shared()
{
    static FriendVisitStore* store = new FriendVisitStore;
    return *store;
}

void FriendVisitStore::start()
{
    started_ = true;
}

bool FriendVisitStore::isAway(const std::optional<QDateTime>& at) const
{
    if (!outbound_)
        return false;
    return at.value_or(QDateTime::currentDateTimeUtc()) < outbound_->returnAt;
}
