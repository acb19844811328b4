/*
 * Fills a FriendsConfig from one JSON object, reading every key by name and type. No ranges are
 * checked here, so code that uses a limit or a time span has to cope with zero and negative
 * numbers.
 */
#include "config/FriendsConfig.h"

using strictjson::Value;

void decodeInto(const Value& v, FriendsConfig& out)
{
    out.endpoint = v.req<std::string>("endpoint");
    out.freeLimit = v.req<std::int64_t>("freeLimit");
    out.aliasMax = v.req<std::int64_t>("aliasMax");
    out.timeoutSeconds = v.req<double>("timeoutSeconds");
    out.visitMinutes = v.req<double>("visitMinutes");
    out.sendCooldownMinutes = v.req<double>("sendCooldownMinutes");
    out.maxReceivePerDay = v.req<std::int64_t>("maxReceivePerDay");
    out.pollSeconds = v.req<double>("pollSeconds");
    out.resolveGraceMinutes = v.req<double>("resolveGraceMinutes");
    out.logMax = v.req<std::int64_t>("logMax");
}
