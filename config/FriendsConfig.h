#pragma once
// The friends and visits settings ("friends.json"); every key is required.
#include "config/Json.h"

#include <cstdint>
#include <string>

struct FriendsConfig {
    std::string endpoint;        // absolute address of the friends server
    std::int64_t freeLimit = 0;  // friends plus pending invitations
    std::int64_t aliasMax = 0;   // characters an alias keeps
    double timeoutSeconds = 0;   // one server request
    double visitMinutes = 0;
    double sendCooldownMinutes = 0;
    std::int64_t maxReceivePerDay = 0;
    double pollSeconds = 0;
    double resolveGraceMinutes = 0;
    std::int64_t logMax = 0;
};

void decodeInto(const strictjson::Value& v, FriendsConfig& out);
