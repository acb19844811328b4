#pragma once
// The cat's tuning, decoded from "behavior.json".
#include "config/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>



struct BehaviorConfig {
    // Timing of mischief; minutes unless the name says otherwise.
    struct AnnoyBudget {
        double cycleMinutes = 0;
        std::int64_t maxPerCycle = 0;
        double minGapMinutes = 0;
        double graceMinutes = 0;
        double pettingDelayMinutes = 0;
        double maxAnnoySeconds = 0;
    };

    struct Personality {
        double cycleMultiplier = 1;
    };

    // Need units (0 to 1) per active hour, and relief per action.
    struct Needs {
        double hungerPerHour = 0;
        double boredomPerHour = 0;
        double sleepyPerHour = 0;
        double petBoredomRelief = 0;
        double throwBoredomRelief = 0;
        double feedHungerRelief = 0;
    };

    struct Intensity {
        double minBoredom = 0;
        std::vector<std::string> annoys;
    };

    struct Stage {
        std::string id;
        double fromHours = 0;
        double scale = 1;
    };

    struct Growth {
        std::vector<Stage> stages; // at least one, ascending fromHours
        double journeyHours = 0;
        std::int64_t lives = 1; // at least 1
    };

    struct Motion {
        double walkSpeed = 0;
        double runSpeed = 0;
        double gravity = 0;
        double pixelScale = 0;
        double windowHopChance = 0;
        double climbSpeed = 70;  // optional in the file
        double climbWeight = 12; // optional in the file
    };

    // The body's feel, sent to the engine as parameters 10 to 28 in this order.
    struct Feel {
        double springK = 0;
        double springDamping = 0;
        double squashWidth = 0;
        double landBase = 0;
        double landPerSpeed = 0;
        double landMax = 0;
        double jumpStretch = 0;
        double wallBase = 0;
        double wallPerSpeed = 0;
        double wallMax = 0;
        double airStretchMax = 0;
        double airStretchPerSpeed = 0;
        double gaitMin = 0;
        double gaitMax = 0;
        double gaitWobble = 0;
        double gaitWobbleHz = 0;
        double apexBand = 0;
        double apexGravity = 0;
        double fallGravity = 0;
    };

    struct KeyboardWalk {
        std::int64_t minChars = 0;
        std::int64_t maxChars = 0; // >= minChars
        std::string keys;          // UTF-8, at least one character
        std::vector<std::string> blockedBundleIds; // WM_CLASS class names
        std::vector<std::string> allowedRoles;     // AT-SPI role names
    };

    AnnoyBudget annoyBudget;
    std::map<std::string, Personality> personalities;
    double idleSeconds = 0;
    Needs needs;
    std::vector<Intensity> intensity;
    Growth growth;
    Motion motion;
    std::optional<Feel> feel; // absent: the engine keeps its built-in feel
    KeyboardWalk keyboardWalk;
};

void decodeInto(const strictjson::Value& v, BehaviorConfig::AnnoyBudget& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Personality& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Needs& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Intensity& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Stage& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Growth& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Motion& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::Feel& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig::KeyboardWalk& out);
void decodeInto(const strictjson::Value& v, BehaviorConfig& out);


