/*
 * Turns the parsed "behavior.json" into a BehaviorConfig, section by section. Each overload first
 * reads its keys by name and then checks the values that other code relies on, so a missing or
 * mistyped key is reported before a bad range. Nested records and lists go through the overloads
 * for their element types. A failed check throws after fields have been written, so the output is
 * usable only when decoding returns normally.
 */
#include "config/BehaviorConfig.h"

#include <string>

using strictjson::Value;

// Only the two spans checked below have a lower bound here; the other numbers are passed on as
// read. Zero is accepted for both.
void decodeInto(const Value& v, BehaviorConfig::AnnoyBudget& out)
{
    out.cycleMinutes = v.req<double>("cycleMinutes");
    out.maxPerCycle = v.req<std::int64_t>("maxPerCycle");
    out.minGapMinutes = v.req<double>("minGapMinutes");
    out.graceMinutes = v.req<double>("graceMinutes");
    out.pettingDelayMinutes = v.req<double>("pettingDelayMinutes");
    out.maxAnnoySeconds = v.req<double>("maxAnnoySeconds");
    // Negative spans would let the scheduler draw from an inverted range.
    if (out.cycleMinutes < 0)
        v.failAt("cycleMinutes", "must not be negative");
    if (out.minGapMinutes < 0)
        v.failAt("minGapMinutes", "must not be negative");
}

void decodeInto(const Value& v, BehaviorConfig::Personality& out)
{
    out.cycleMultiplier = v.req<double>("cycleMultiplier");
    // Zero passes, and so does any fraction; only a negative factor is refused, as it would turn a
    // cycle length negative.
    if (out.cycleMultiplier < 0)
        v.failAt("cycleMultiplier", "must not be negative");
}

void decodeInto(const Value& v, BehaviorConfig::Needs& out)
{
    out.hungerPerHour = v.req<double>("hungerPerHour");
    out.boredomPerHour = v.req<double>("boredomPerHour");
    out.sleepyPerHour = v.req<double>("sleepyPerHour");
    out.petBoredomRelief = v.req<double>("petBoredomRelief");
    out.throwBoredomRelief = v.req<double>("throwBoredomRelief");
    out.feedHungerRelief = v.req<double>("feedHungerRelief");
}

// The names in annoys are kept as plain text and are not compared with a known list here.
void decodeInto(const Value& v, BehaviorConfig::Intensity& out)
{
    out.minBoredom = v.req<double>("minBoredom");
    out.annoys = v.req<std::vector<std::string>>("annoys");
}

void decodeInto(const Value& v, BehaviorConfig::Stage& out)
{
    out.id = v.req<std::string>("id");
    out.fromHours = v.req<double>("fromHours");
    out.scale = v.req<double>("scale");
}

void decodeInto(const Value& v, BehaviorConfig::Growth& out)
{
    out.stages = v.req<std::vector<BehaviorConfig::Stage>>("stages");
    out.journeyHours = v.req<double>("journeyHours");
    out.lives = v.req<std::int64_t>("lives");
    // The stage and size lookups index the first stage and walk the list in order.
    if (out.stages.empty())
        v.failAt("stages", "needs at least one stage");
    // Starts at 1 because each stage is compared with the one before it. Equal hours are allowed:
    // 0, 24, 24 passes, while 0, 48, 24 fails at "stages[2].fromHours".
    for (std::size_t i = 1; i < out.stages.size(); ++i) {
        if (out.stages[i].fromHours < out.stages[i - 1].fromHours)
            v.failAt("stages[" + std::to_string(i) + "].fromHours", "stages must be in ascending order of fromHours");
    }
    // The life number is taken modulo lives.
    if (out.lives < 1)
        v.failAt("lives", "must be at least 1");
}

void decodeInto(const Value& v, BehaviorConfig::Motion& out)
{
    out.walkSpeed = v.req<double>("walkSpeed");
    out.runSpeed = v.req<double>("runSpeed");
    out.gravity = v.req<double>("gravity");
    out.pixelScale = v.req<double>("pixelScale");
    out.windowHopChance = v.req<double>("windowHopChance");
    // These two keys may be left out. The fallbacks repeat the defaults of the struct in the
    // header, so a change to one place must be made in the other as well.
    out.climbSpeed = v.opt<double>("climbSpeed", 70.0);
    out.climbWeight = v.opt<double>("climbWeight", 12.0);
}

// Once the section is present, all of its keys are required; there is no mixing with built-in
// values. Keys are found by name, so their order in the file does not matter.
void decodeInto(const Value& v, BehaviorConfig::Feel& out)
{
    out.springK = v.req<double>("springK");
    out.springDamping = v.req<double>("springDamping");
    out.squashWidth = v.req<double>("squashWidth");
    out.landBase = v.req<double>("landBase");
    out.landPerSpeed = v.req<double>("landPerSpeed");
    out.landMax = v.req<double>("landMax");
    out.jumpStretch = v.req<double>("jumpStretch");
    out.wallBase = v.req<double>("wallBase");
    out.wallPerSpeed = v.req<double>("wallPerSpeed");
    out.wallMax = v.req<double>("wallMax");
    out.airStretchMax = v.req<double>("airStretchMax");
    out.airStretchPerSpeed = v.req<double>("airStretchPerSpeed");
    out.gaitMin = v.req<double>("gaitMin");
    out.gaitMax = v.req<double>("gaitMax");
    out.gaitWobble = v.req<double>("gaitWobble");
    out.gaitWobbleHz = v.req<double>("gaitWobbleHz");
    out.apexBand = v.req<double>("apexBand");
    out.apexGravity = v.req<double>("apexGravity");
    out.fallGravity = v.req<double>("fallGravity");
}

// Equal limits are fine and give a fixed count: 5 and 5 always means 5. The check on keys comes
// first, so when both rules are broken only the empty keys are reported.
void decodeInto(const Value& v, BehaviorConfig::KeyboardWalk& out)
{
    out.minChars = v.req<std::int64_t>("minChars");
    out.maxChars = v.req<std::int64_t>("maxChars");
    out.keys = v.req<std::string>("keys");
    out.blockedBundleIds = v.req<std::vector<std::string>>("blockedBundleIds");
    out.allowedRoles = v.req<std::vector<std::string>>("allowedRoles");
    // The walk draws a count from [minChars, maxChars] and a character from keys.
    if (out.keys.empty())
        v.failAt("keys", "needs at least one character");
    if (out.minChars > out.maxChars)
        v.failAt("minChars", "must not be above maxChars");
}

void decodeInto(const Value& v, BehaviorConfig& out)
{
    out.annoyBudget = v.req<BehaviorConfig::AnnoyBudget>("annoyBudget");
    // The personality names are the object's own keys, so a new one needs no change here.
    out.personalities = v.req<std::map<std::string, BehaviorConfig::Personality>>("personalities");
    out.idleSeconds = v.req<double>("idleSeconds");
    out.needs = v.req<BehaviorConfig::Needs>("needs");
    out.intensity = v.req<std::vector<BehaviorConfig::Intensity>>("intensity");
    out.growth = v.req<BehaviorConfig::Growth>("growth");
    out.motion = v.req<BehaviorConfig::Motion>("motion");
    // Without a fallback argument the result stays optional, which keeps "no feel section" apart
    // from a section full of zeros.
    out.feel = v.opt<BehaviorConfig::Feel>("feel");
    out.keyboardWalk = v.req<BehaviorConfig::KeyboardWalk>("keyboardWalk");
}
