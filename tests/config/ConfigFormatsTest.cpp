// The resource formats: which keys are required, their types, the limits each
// file must keep, and what is ignored.
#include "config/AskConfig.h"
#include "config/BehaviorConfig.h"
#include "config/FriendsConfig.h"
#include "config/FurnitureSheet.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// --- small, valid documents of every format --------------------------------

const char* behaviorText = R"({
  "annoyBudget": {"cycleMinutes": 40, "maxPerCycle": 2, "minGapMinutes": 12, "graceMinutes": 6,
                  "pettingDelayMinutes": 8, "maxAnnoySeconds": 18},
  "personalities": {"calm": {"cycleMultiplier": 1.5}},
  "idleSeconds": 120,
  "needs": {"hungerPerHour": 0.2, "boredomPerHour": 0.3, "sleepyPerHour": 0.2,
            "petBoredomRelief": 0.1, "throwBoredomRelief": 0.1, "feedHungerRelief": 0.5},
  "intensity": [{"minBoredom": 0, "annoys": ["block_cursor"]}],
  "growth": {"stages": [{"id": "kitten", "fromHours": 0, "scale": 0.7},
                        {"id": "adult", "fromHours": 10, "scale": 1}],
             "journeyHours": 100, "lives": 9},
  "motion": {"walkSpeed": 55, "runSpeed": 200, "gravity": 1800, "pixelScale": 3,
             "windowHopChance": 0.1, "climbSpeed": 80, "climbWeight": 5},
  "feel": {"springK": 420, "springDamping": 13, "squashWidth": 0.85, "landBase": 1.5,
           "landPerSpeed": 300, "landMax": 6.5, "jumpStretch": 4.5, "wallBase": 1.5,
           "wallPerSpeed": 500, "wallMax": 5, "airStretchMax": 0.16, "airStretchPerSpeed": 9000,
           "gaitMin": 0.7, "gaitMax": 1.35, "gaitWobble": 0.28, "gaitWobbleHz": 1.4,
           "apexBand": 260, "apexGravity": 0.55, "fallGravity": 1.12},
  "keyboardWalk": {"minChars": 3, "maxChars": 10, "keys": "asdf",
                   "blockedBundleIds": ["XTerm"], "allowedRoles": ["entry"]}
})";

// The sit frame has fewer rows than the height and rows shorter than the width, which is valid.
// The two colours are written with and without the leading #, and both forms load.
const char* spritesText = R"({
  "width": 4, "height": 3,
  "frames": {"stand": [".ab.", "abba", "a..a"], "sit": ["ab", "b"]},
  "animations": {"idle": {"frames": ["stand", "sit"], "fps": 2, "loop": true}},
  "coats": {"cheese": {"a": "#ffaa00", "b": "112233"}}
})";

// The crop reaches exactly to column 1 + 3 = 4, the sheet's width. An empty frame list with fps 0
// is accepted for an icon, whereas an animation in the sprite sheet needs at least one frame.
const char* iconText = R"({
  "coat": "cheese",
  "crop": {"x": 1, "y": 0, "width": 3, "height": 3, "rows": 2},
  "awake": {"fps": 2, "frames": ["sit", "sit:-1"]},
  "sleep": {"fps": 0, "frames": []}
})";

// The palette covers a and b, the two drawn characters in the frames of spritesText, so the check
// of skins against that sheet passes until a test takes one away.
const char* skinsText = R"({
  "skins": [{"id": "ghost", "tier": "rare", "name": {"en": "Ghost"},
             "unlock": {"type": "lives", "value": 3}, "palette": {"a": "#fff", "b": "#000"}}],
  "furniture": {"items": [{"id": "bed", "use": "rest", "name": {"en": "Bed", "ko": "침대"}}]}
})";

// The idle frame fills the 3 by 2 size exactly, so one more character or row goes over the limit;
// occupied is smaller than the size and still valid.
const char* furnitureText = R"({
  "palette": {"w": "#8a5a3c", "c": "#e9d8c0"},
  "items": {"bed": {"width": 3, "height": 2, "frames": {"idle": ["wcw", "www"], "occupied": ["w"]}}}
})";

// Every key here is required, so removing any one of them must fail the load.
const char* friendsText = R"({
  "endpoint": "https://friends.example.invalid", "freeLimit": 10, "aliasMax": 20,
  "timeoutSeconds": 15, "visitMinutes": 30, "sendCooldownMinutes": 60, "maxReceivePerDay": 3,
  "pollSeconds": 60, "resolveGraceMinutes": 60, "logMax": 50
})";

// The empty ko list is valid. Some limits are whole numbers while the seconds may be fractions, as
// minSeconds shows.
const char* askText = R"({
  "limits": {"maxOutputTokens": 400, "maxContextChars": 4000, "maxQuestionChars": 500, "timeoutSeconds": 30},
  "hosted": {"endpoint": "https://relay.example.invalid/", "freePerDay": 20},
  "providers": [{"id": "one", "label": "One", "defaultModel": "m1", "host": "one.example", "keyUrl": "https://one.example/keys"}],
  "chips": [{"id": "explain", "needs": "clipboard", "label": {"en": "Explain"}, "prompt": {"en": "Explain it."}}],
  "contextHints": {"spot": {"en": ["this"]}, "window": {"en": ["window"], "ko": []}},
  "audio": {"maxSeconds": 30, "minSeconds": 0.5, "sampleRate": 16000, "providers": ["one"], "timeoutSeconds": 60}
})";

// --- helpers ------------------------------------------------------------------

// An error path such as growth.stages[0].fromHours or coats["cheese"]["a"] as a
// JSON pointer into the document.
json::json_pointer pointerOf(const std::string& path)
{
    // Built up piece by piece: growth.stages[0].fromHours becomes /growth/stages/0/fromHours, and
    // coats["cheese"]["a"] becomes /coats/cheese/a.
    std::string ptr;
    std::size_t i = 0;
    // A JSON pointer writes ~ as ~0 and / as ~1. Going through the input one character at a time
    // keeps the ~ of a fresh ~1 from being escaped again.
    auto escape = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
        return out;
    };
    while (i < path.size()) {
        if (path[i] == '.') {
            // A dot only separates; the key after it is handled in the next round.
            ++i;
        } else if (path[i] == '[' && path[i + 1] == '"') {
            // A quoted key runs to the closing quote and bracket, so it may itself contain dots,
            // slashes or single brackets. The offset of 2 steps over the opening pair.
            const auto end = path.find("\"]", i + 2);
            ptr += "/" + escape(path.substr(i + 2, end - i - 2));
            i = end + 2;
        } else if (path[i] == '[') {
            // An array index is digits, so it's copied without escaping.
            const auto end = path.find(']', i);
            ptr += "/" + path.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            // A plain key runs to the next dot or bracket, or to the end of the path. The current
            // character is neither, so at least one character is consumed and the loop moves on.
            const auto end = path.find_first_of(".[", i);
            ptr += "/" + escape(path.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? path.size() : end;
        }
    }
    return json::json_pointer(ptr);
}

// A value of another JSON type than `v`.
json otherType(const json& v)
{
    // The replacements are near misses on purpose: "1" for a number and 1 for a boolean would load
    // if the decoder converted between types. An object, the last case, becomes an array.
    if (v.is_string())
        return 1;
    if (v.is_number())
        return "1";
    if (v.is_boolean())
        return 1;
    if (v.is_array())
        return json::object();
    return json::array();
}

// Turns success into the text "(decoded)", so a test can compare one string and a mismatch prints
// the actual message. An exception of another type isn't caught and fails the test.
template <class T> std::string errorOf(const json& doc)
{
    try {
        // The document goes through its text form, so the decoder's own parser is part of what is
        // tested.
        strictjson::decode<T>(doc.dump());
    } catch (const strictjson::Error& e) {
        return e.what();
    }
    return "(decoded)";
}

// For documents that should load: a strictjson::Error leaves this function and fails the calling
// test with its message.
template <class T> T decodeDoc(const json& doc)
{
    return strictjson::decode<T>(doc.dump());
}

// Every listed key, when removed, null or of another type, fails the whole
// document with a message that starts with its path.
template <class T> void expectRequired(const char* base, const std::vector<std::string>& paths)
{
    const json doc = json::parse(base);
    // The unchanged document must load first; otherwise the failures below could have a cause
    // other than the changed key. ASSERT returns from the function, which is why this helper
    // returns nothing.
    ASSERT_EQ(errorOf<T>(doc), "(decoded)");
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const auto ptr = pointerOf(path);
        // A check before any change: indexing a mutable document with a pointer creates absent
        // members, so a misspelt path would otherwise go unnoticed.
        ASSERT_TRUE(doc.contains(ptr)) << "the fixture lacks " << path;

        json removed = doc;
        // Erased through the parent, by name. That works because the paths given here end in an
        // object key and not in an array index.
        removed[ptr.parent_pointer()].erase(ptr.back());
        EXPECT_EQ(errorOf<T>(removed), path + ": missing required key");

        json nulled = doc;
        nulled[ptr] = nullptr;
        // For a key, null counts as absent, so the message is the same as for a removed one.
        EXPECT_EQ(errorOf<T>(nulled), path + ": missing required key");

        json wrong = doc;
        wrong[ptr] = otherType(doc[ptr]);
        const std::string msg = errorOf<T>(wrong);
        // A match at position 0 is a prefix test. It accepts "expected a" as well as "expected
        // an", and leaves open how the wrong value is described.
        EXPECT_EQ(msg.rfind(path + ": expected a", 0), 0u) << msg;
    }
}

// A document with one value replaced.
json with(const char* base, const std::string& path, const json& value)
{
    // The fixture is parsed anew on each call, so one case can't affect the next. A path to an
    // absent member would add it instead of failing, so paths have to match the fixture.
    json doc = json::parse(base);
    doc[pointerOf(path)] = value;
    return doc;
}

json without(const char* base, const std::string& path)
{
    json doc = json::parse(base);
    // The last part of the path must be an object key, as it is erased by name.
    const auto ptr = pointerOf(path);
    doc[ptr.parent_pointer()].erase(ptr.back());
    return doc;
}

// --- required keys ------------------------------------------------------------

TEST(RequiredKeys, Behavior)
{
    // The optional keys are left out on purpose: feel, motion.climbSpeed and motion.climbWeight.
    // The stage keys are tried on the second stage, so the index in the message is checked with
    // something other than 0.
    std::vector<std::string> paths = {
        "annoyBudget", "annoyBudget.cycleMinutes", "annoyBudget.maxPerCycle", "annoyBudget.minGapMinutes",
        "annoyBudget.graceMinutes", "annoyBudget.pettingDelayMinutes", "annoyBudget.maxAnnoySeconds",
        "personalities", "personalities[\"calm\"].cycleMultiplier", "idleSeconds", "needs",
        "needs.hungerPerHour", "needs.boredomPerHour", "needs.sleepyPerHour", "needs.petBoredomRelief",
        "needs.throwBoredomRelief", "needs.feedHungerRelief", "intensity", "intensity[0].minBoredom",
        "intensity[0].annoys", "growth", "growth.stages", "growth.stages[1].id", "growth.stages[1].fromHours",
        "growth.stages[1].scale", "growth.journeyHours", "growth.lives", "motion", "motion.walkSpeed",
        "motion.runSpeed", "motion.gravity", "motion.pixelScale", "motion.windowHopChance", "keyboardWalk",
        "keyboardWalk.minChars", "keyboardWalk.maxChars", "keyboardWalk.keys", "keyboardWalk.blockedBundleIds",
        "keyboardWalk.allowedRoles"};
    // A present feel needs all 19 keys.
    for (const char* k : {"springK", "springDamping", "squashWidth", "landBase", "landPerSpeed", "landMax",
                          "jumpStretch", "wallBase", "wallPerSpeed", "wallMax", "airStretchMax",
                          "airStretchPerSpeed", "gaitMin", "gaitMax", "gaitWobble", "gaitWobbleHz", "apexBand",
                          "apexGravity", "fallGravity"})
        paths.push_back(std::string("feel.") + k);
    // The feel paths work because the fixture has a feel record; once it is present, a gap in it
    // is an error and isn't filled with a default.
    expectRequired<BehaviorConfig>(behaviorText, paths);
}

TEST(RequiredKeys, SpriteAndIconSheets)
{
    // Names below frames, animations and coats are free, so they aren't required themselves; the
    // keys inside a named animation are.
    expectRequired<SpriteSheet>(spritesText,
                                {"width", "height", "frames", "animations", "coats",
                                 "animations[\"idle\"].frames", "animations[\"idle\"].fps",
                                 "animations[\"idle\"].loop"});
    // sleep.frames may be empty but not absent.
    expectRequired<IconSheet>(iconText, {"coat", "crop", "crop.x", "crop.y", "crop.width", "crop.height",
                                         "crop.rows", "awake", "awake.fps", "awake.frames", "sleep",
                                         "sleep.fps", "sleep.frames"});
}

TEST(RequiredKeys, SkinsAndFurniture)
{
    // skins[0].unlock and furniture are missing from this list because they are optional, yet the
    // keys inside them are required once the record is there.
    expectRequired<SkinCatalog>(skinsText, {"skins", "skins[0].id", "skins[0].tier", "skins[0].name",
                                            "skins[0].palette", "skins[0].unlock.type", "skins[0].unlock.value",
                                            "furniture.items", "furniture.items[0].id", "furniture.items[0].use",
                                            "furniture.items[0].name"});
    expectRequired<FurnitureSheet>(furnitureText,
                                   {"palette", "items", "items[\"bed\"].width", "items[\"bed\"].height",
                                    "items[\"bed\"].frames"});
}

TEST(RequiredKeys, FriendsAndAsk)
{
    expectRequired<FriendsConfig>(friendsText,
                                  {"endpoint", "freeLimit", "aliasMax", "timeoutSeconds", "visitMinutes",
                                   "sendCooldownMinutes", "maxReceivePerDay", "pollSeconds",
                                   "resolveGraceMinutes", "logMax"});
    // The entries of providers and chips are checked key by key, with the array index as part of
    // the reported path.
    expectRequired<AskConfig>(
        askText, {"limits", "limits.maxOutputTokens", "limits.maxContextChars", "limits.maxQuestionChars",
                  "limits.timeoutSeconds", "hosted", "hosted.endpoint", "hosted.freePerDay", "providers",
                  "providers[0].id", "providers[0].label", "providers[0].defaultModel", "providers[0].host",
                  "providers[0].keyUrl", "chips", "chips[0].id", "chips[0].needs", "chips[0].label",
                  "chips[0].prompt", "contextHints", "contextHints.spot", "contextHints.window", "audio",
                  "audio.maxSeconds", "audio.minSeconds", "audio.sampleRate", "audio.providers",
                  "audio.timeoutSeconds"});
}

// --- optional keys --------------------------------------------------------------

TEST(OptionalKeys, AbsentAndNullMeanNotGiven)
{
    for (bool null : {false, true}) {
        SCOPED_TRACE(null ? "null" : "absent");
        // One lambda serves both rounds: it either sets the value to null or removes the key, and
        // the expectations below must hold for both.
        auto drop = [&](const char* base, const std::string& path) {
            return null ? with(base, path, nullptr) : without(base, path);
        };

        // First shows that the given values are read, since otherwise the defaults below would
        // prove nothing.
        const auto full = decodeDoc<BehaviorConfig>(json::parse(behaviorText));
        ASSERT_TRUE(full.feel.has_value());
        EXPECT_EQ(full.feel->fallGravity, 1.12);
        EXPECT_EQ(full.motion.climbSpeed, 80);
        EXPECT_FALSE(decodeDoc<BehaviorConfig>(drop(behaviorText, "feel")).feel.has_value());
        // The fixture has 80 here and 5 for climbWeight, so 70 and 12 can only be the defaults.
        EXPECT_EQ(decodeDoc<BehaviorConfig>(drop(behaviorText, "motion.climbSpeed")).motion.climbSpeed, 70);
        EXPECT_EQ(decodeDoc<BehaviorConfig>(drop(behaviorText, "motion.climbWeight")).motion.climbWeight, 12);

        // An absent unlock stays empty and isn't replaced by a default record.
        const auto skins = decodeDoc<SkinCatalog>(drop(skinsText, "skins[0].unlock"));
        EXPECT_FALSE(skins.skins[0].unlock.has_value());
        EXPECT_TRUE(decodeDoc<SkinCatalog>(drop(skinsText, "furniture")).furniture.items.empty());
    }
}

TEST(OptionalKeys, PresentOptionalRecordIsStillStrict)
{
    // The record as a whole may be left out, but a wrong value inside it fails the load and isn't
    // treated as not given.
    EXPECT_EQ(errorOf<SkinCatalog>(with(skinsText, "skins[0].unlock.value", 2.5)),
              "skins[0].unlock.value: expected an integer, got 2.5");
    // The same holds for a single optional key: text in place of a number is an error, not a
    // reason to fall back to 70.
    EXPECT_EQ(errorOf<BehaviorConfig>(with(behaviorText, "motion.climbSpeed", "fast")),
              "motion.climbSpeed: expected a number, got string \"fast\"");
}

// --- value types ------------------------------------------------------------------

TEST(ValueTypes, IntegersAndNumbers)
{
    struct Case {
        json value;
        std::string error; // empty: loads
        // Used only for cases that load; those with an error leave it at 0.
        std::int64_t expected = 0;
    };
    const std::vector<Case> integers = {
        {3, "", 3},
        {3.0, "", 3},
        {json::parse("1e2"), "", 100},
        {json::parse("-9223372036854775808"), "", INT64_MIN},
        {json::parse("9223372036854775807"), "", INT64_MAX},
        {12.5, "annoyBudget.maxPerCycle: expected an integer, got 12.5"},
        {json::parse("9223372036854775808"), "annoyBudget.maxPerCycle: integer out of range: 9223372036854775808"},
        {json::parse("1e19"), "annoyBudget.maxPerCycle: integer out of range: 1e+19"},
        {"3", "annoyBudget.maxPerCycle: expected an integer, got string \"3\""},
        {true, "annoyBudget.maxPerCycle: expected an integer, got boolean true"},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.value.dump());
        const json doc = with(behaviorText, "annoyBudget.maxPerCycle", c.value);
        if (c.error.empty())
            EXPECT_EQ(decodeDoc<BehaviorConfig>(doc).annoyBudget.maxPerCycle, c.expected);
        else
            EXPECT_EQ(errorOf<BehaviorConfig>(doc), c.error);
    }

    // The reverse direction is allowed: an integer literal loads into a floating-point field. 0.25
    // below has an exact binary form, so plain equality holds.
    EXPECT_EQ(decodeDoc<BehaviorConfig>(with(behaviorText, "idleSeconds", 3)).idleSeconds, 3.0);
    EXPECT_EQ(decodeDoc<BehaviorConfig>(with(behaviorText, "idleSeconds", 2.5e-1)).idleSeconds, 0.25);
    EXPECT_EQ(decodeDoc<AskConfig>(with(askText, "limits.timeoutSeconds", 12.5)).limits.timeoutSeconds, 12.5);
    // Same record as the line above, but this field is an integer, so the same 12.5 is refused.
    EXPECT_EQ(errorOf<AskConfig>(with(askText, "limits.maxQuestionChars", 12.5)),
              "limits.maxQuestionChars: expected an integer, got 12.5");
    // A literal beyond double range is not a number the program can use.
    std::string huge = behaviorText;
    // The change is made in the text because 1e999 can't be held by a json value; parsing it there
    // would already throw. 18 is the length of the replaced piece, from the opening quote to the
    // end of 120.
    huge.replace(huge.find("\"idleSeconds\": 120"), 18, "\"idleSeconds\": 1e999");
    try {
        strictjson::decode<BehaviorConfig>(huge);
        ADD_FAILURE() << "decoded";
    } catch (const strictjson::Error& e) {
        // The parser itself rejects the number, so the message speaks of the JSON and not of the
        // key.
        EXPECT_EQ(std::string(e.what()).rfind("invalid JSON: ", 0), 0u) << e.what();
    }
}

TEST(ValueTypes, BooleansOnlyFromTrueAndFalse)
{
    EXPECT_FALSE(decodeDoc<SpriteSheet>(with(spritesText, "animations[\"idle\"].loop", false))
                     .animations.at("idle")
                     .loop);
    for (const json& v : {json(1), json(0), json("true")}) {
        SCOPED_TRACE(v.dump());
        const std::string msg = errorOf<SpriteSheet>(with(spritesText, "animations[\"idle\"].loop", v));
        EXPECT_EQ(msg.rfind("animations[\"idle\"].loop: expected a boolean, got ", 0), 0u) << msg;
    }
}

TEST(ValueTypes, NullInsideArraysAndMapsFails)
{
    // An element of an array or a map has no required key to be missing, so null gets a message of
    // its own, unlike null at a record's key.
    EXPECT_EQ(errorOf<BehaviorConfig>(with(behaviorText, "keyboardWalk.allowedRoles[0]", nullptr)),
              "keyboardWalk.allowedRoles[0]: expected a value, got null");
    EXPECT_EQ(errorOf<SpriteSheet>(with(spritesText, "coats[\"cheese\"][\"a\"]", nullptr)),
              "coats[\"cheese\"][\"a\"]: expected a value, got null");
    // The path of a map entry is quoted and that of an array element is a plain number; both forms
    // appear together here.
    EXPECT_EQ(errorOf<SpriteSheet>(with(spritesText, "frames[\"stand\"][1]", 7)),
              "frames[\"stand\"][1]: expected a string, got number 7");
}

TEST(ValueTypes, ArraysKeepOrderAndMapsTakeFreeKeys)
{
    json doc = json::parse(askText);
    // Added after "one" and followed by "a0", so neither ascending nor descending order of the ids
    // would match the expected list.
    doc["providers"].push_back({{"id", "two"}, {"label", "Two"}, {"defaultModel", "m"}, {"host", "h"},
                                {"keyUrl", "u"}});
    doc["providers"].push_back({{"id", "a0"}, {"label", "A"}, {"defaultModel", "m"}, {"host", "h"},
                                {"keyUrl", "u"}});
    // The key is set directly, without pointerOf, so it reaches the decoder with its slash and
    // tilde as they are. The values run backwards to show that lists aren't sorted.
    doc["contextHints"]["spot"]["a key with spaces / and ~ marks"] = {"z", "y", "x"};
    const auto ask = decodeDoc<AskConfig>(doc);
    ASSERT_EQ(ask.providers.size(), 3u);
    EXPECT_EQ(ask.providers[1].id, "two");
    EXPECT_EQ(ask.providers[2].id, "a0");
    EXPECT_EQ(ask.contextHints.spot.at("a key with spaces / and ~ marks"),
              (std::vector<std::string>{"z", "y", "x"}));
    // An empty list is kept as an entry, so at() finds it.
    EXPECT_TRUE(ask.contextHints.window.at("ko").empty());
}

TEST(ValueTypes, UnknownKeysAreIgnoredAtAnyDepth)
{
    json behavior = json::parse(behaviorText);
    // Unknown keys are added at the top level, in an array element, in an optional record and in a
    // map value. A null below an unknown key mustn't raise the error for nulls either.
    behavior["comment"] = {{"anything", {1, 2, nullptr}}};
    behavior["growth"]["stages"][0]["colour"] = nullptr;
    behavior["feel"]["extra"] = "x";
    behavior["personalities"]["calm"]["note"] = true;
    EXPECT_EQ(decodeDoc<BehaviorConfig>(behavior).growth.stages[0].id, "kitten");

    json skins = json::parse(skinsText);
    // The same for the nested records of the skins file, with a number and a text as extra values.
    skins["skins"][0]["unlock"]["hint"] = 5;
    skins["furniture"]["version"] = 2;
    skins["furniture"]["items"][0]["price"] = "free";
    EXPECT_EQ(decodeDoc<SkinCatalog>(skins).furniture.items[0].use, "rest");
}

TEST(ValueTypes, WholeDocumentFailures)
{
    // Broken text is reported as invalid JSON, while well-formed JSON of the wrong kind is
    // reported as a top-level error. Trailing text and a byte that isn't valid UTF-8 belong to the
    // first group.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "invalid JSON: "},
        {"{\"width\": 4,", "invalid JSON: "},
        {"[]", "top level: expected an object, got array"},
        {"\"text\"", "top level: expected an object, got string \"text\""},
        {"null", "top level: expected an object, got null"},
        {"{} trailing", "invalid JSON: "},
        {"{\"coat\": \"\xff\"}", "invalid JSON: "},
    };
    for (const auto& [text, prefix] : cases) {
        SCOPED_TRACE(text);
        try {
            // IconSheet has required keys, so "{}" alone would fail too; the prefix shows that the
            // text after it was the cause.
            strictjson::decode<IconSheet>(text);
            ADD_FAILURE() << "decoded";
        } catch (const strictjson::Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        }
    }
}

// --- limits checked at load -------------------------------------------------------

struct LimitCase {
    std::string path;
    // Replaces the value at path in an otherwise valid document.
    json value;
    std::string error;
};

template <class T> void expectLimits(const char* base, const std::vector<LimitCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " = " + c.value.dump());
        // The whole message is compared, so the path, the wording and the numbers in it are all
        // part of the contract.
        EXPECT_EQ(errorOf<T>(with(base, c.path, c.value)), c.error);
    }
}

TEST(Limits, Behavior)
{
    // Each case sits just past a limit of the fixture: a second stage starting at -1 comes before
    // the first at 0, and minChars 11 exceeds maxChars 10.
    expectLimits<BehaviorConfig>(
        behaviorText,
        {
            {"growth.stages", json::array(), "growth.stages: needs at least one stage"},
            {"growth.stages[1].fromHours", -1,
             "growth.stages[1].fromHours: stages must be in ascending order of fromHours"},
            {"growth.lives", 0, "growth.lives: must be at least 1"},
            {"growth.lives", -3, "growth.lives: must be at least 1"},
            {"keyboardWalk.keys", "", "keyboardWalk.keys: needs at least one character"},
            {"keyboardWalk.minChars", 11, "keyboardWalk.minChars: must not be above maxChars"},
            {"annoyBudget.cycleMinutes", -1, "annoyBudget.cycleMinutes: must not be negative"},
            {"annoyBudget.minGapMinutes", -0.5, "annoyBudget.minGapMinutes: must not be negative"},
            {"personalities[\"calm\"].cycleMultiplier", -1,
             "personalities[\"calm\"].cycleMultiplier: must not be negative"},
        });
    // Equal starts, equal counts, one character and a zero multiplier are fine.
    json ok = with(behaviorText, "growth.stages[1].fromHours", 0);
    // Equal to maxChars, the highest value allowed.
    ok["keyboardWalk"]["minChars"] = 10;
    // One character of several bytes is enough, as the rule asks for at least one.
    ok["keyboardWalk"]["keys"] = "ㄱ";
    ok["personalities"]["calm"]["cycleMultiplier"] = 0;
    ok["growth"]["lives"] = 1;
    // Goes through errorOf so that a refusal would show which of the four edge values caused it.
    EXPECT_EQ(errorOf<BehaviorConfig>(ok), "(decoded)");
}

TEST(Limits, SpriteSheet)
{
    // With a width of 0 every row would also be too long, so the expected message fixes the order:
    // sizes are checked before rows. The other cases go one past a limit or leave a required
    // collection empty.
    expectLimits<SpriteSheet>(
        spritesText,
        {
            {"frames[\"stand\"][0]", "abbab", "frames[\"stand\"][0]: 5 characters, more than the width 4"},
            {"frames[\"sit\"]", {"a", "a", "a", "a"}, "frames[\"sit\"]: 4 rows, more than the height 3"},
            {"animations[\"idle\"].frames", json::array(), "animations[\"idle\"].frames: needs at least one frame"},
            {"animations[\"idle\"].fps", -1, "animations[\"idle\"].fps: must not be negative"},
            {"coats", json::object(), "coats: needs at least one coat"},
            {"width", 0, "width: must be from 1 to 1024, got 0"},
            {"height", 5000, "height: must be from 1 to 1024, got 5000"},
        });
    // Characters count, not bytes: four two-byte characters fit a width of 4.
    json wide = with(spritesText, "frames[\"stand\"][0]", "éé.é");
    wide["coats"]["cheese"]["é"] = "#010203";
    // The changed row takes more than 4 bytes in UTF-8, so counting bytes would refuse it.
    EXPECT_EQ(errorOf<SpriteSheet>(wide), "(decoded)");
    // fps 0 is allowed: the first entry simply stays.
    EXPECT_EQ(errorOf<SpriteSheet>(with(spritesText, "animations[\"idle\"].fps", 0)), "(decoded)");
}

TEST(Limits, IconCropMayReachPastTheFrame)
{
    // Columns and rows outside the frame are simply transparent in the icon;
    // only sizes that could not be allocated are refused.
    const struct {
        // Name of the crop field without its parent; the loop adds "crop." in front.
        std::string key;
        std::int64_t value;
        std::string error; // empty: loads
    } cases[] = {
        {"x", 1, ""},
        {"x", -1, ""},
        {"y", -1, ""},
        {"x", 2, ""},
        {"width", 4, ""},
        {"y", 1, ""},
        {"height", 4, ""},
        {"width", 0, ""},
        {"width", -1, "crop.width: must be from 0 to 1024, got -1"},
        {"height", -2, "crop.height: must be from 0 to 1024, got -2"},
        {"width", 1025, "crop.width: must be from 0 to 1024, got 1025"},
        {"x", INT64_MAX, "crop.x: must be from -1024 to 1024, got 9223372036854775807"},
        {"y", INT64_MIN, "crop.y: must be from -1024 to 1024, got -9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = " + std::to_string(c.value));
        // An empty error stands for a document that loads, which errorOf reports as "(decoded)".
        EXPECT_EQ(errorOf<IconSheet>(with(iconText, "crop." + c.key, c.value)), c.error.empty() ? "(decoded)" : c.error);
    }
    EXPECT_EQ(errorOf<IconSheet>(with(iconText, "awake.fps", -2)), "awake.fps: must not be negative");
}

TEST(Limits, SkinPalettesColourEveryFrame)
{
    // The frames live in the sprite sheet and the palettes in the skin file, so this rule can be
    // checked only once both are decoded.
    const auto sheet = decodeDoc<SpriteSheet>(json::parse(spritesText));
    EXPECT_NO_THROW(checkSkinsAgainstSheet(decodeDoc<SkinCatalog>(json::parse(skinsText)), sheet));
    // Replaces the whole palette, which leaves a in place and drops b.
    const auto skins = decodeDoc<SkinCatalog>(with(skinsText, "skins[0].palette", {{"a", "#fff"}}));
    try {
        checkSkinsAgainstSheet(skins, sheet);
        // Reached only if nothing was thrown; without it a check that accepts everything would
        // pass this test.
        ADD_FAILURE() << "a palette without \"b\" passed";
    } catch (const strictjson::Error& e) {
        // Both frames use b. The message names sit, which sorts before stand.
        EXPECT_STREQ(e.what(), "skins[0].palette: no colour for \"b\" used by sprites/cat.json frames[\"sit\"]");
    }
}

TEST(Limits, FurnitureSheet)
{
    // One character and one row too many, against a size of 3 by 2. As with the sprite sheet, a
    // width of 0 must be reported as such and not as a row that is too long.
    expectLimits<FurnitureSheet>(
        furnitureText,
        {
            {"items[\"bed\"].frames[\"idle\"][0]", "wcww",
             "items[\"bed\"].frames[\"idle\"][0]: 4 characters, more than the width 3"},
            {"items[\"bed\"].frames[\"occupied\"]", {"w", "w", "w"},
             "items[\"bed\"].frames[\"occupied\"]: 3 rows, more than the height 2"},
            {"items[\"bed\"].width", 0, "items[\"bed\"].width: must be from 1 to 1024, got 0"},
        });
}

// A character without a colour draws transparent; a palette that leaves one out
// still loads. The shipped art is held to full palettes by its own check.
TEST(Limits, PalettesWithoutSomeCharactersLoad)
{
    // The coat keeps a single colour although the frames also use b; decoding accepts that and
    // doesn't fill the gap.
    const auto sheet = decodeDoc<SpriteSheet>(with(spritesText, "coats[\"cheese\"]", {{"a", "#fff"}}));
    EXPECT_EQ(sheet.coats.at("cheese").size(), 1u);
    try {
        // The same sheet that has just loaded fails here, which shows that the art check is a
        // separate call and not part of decoding.
        checkCoatsAgainstFrames(sheet);
        ADD_FAILURE() << "a coat without \"b\" passed the art check";
    } catch (const strictjson::Error& e) {
        EXPECT_STREQ(e.what(), "coats[\"cheese\"]: no colour for \"b\" used by frames[\"sit\"]");
    }

    // Puts a character into the second row that the palette doesn't know; the row keeps its length
    // of 3, so no size limit gets in the way.
    const auto furniture
        = decodeDoc<FurnitureSheet>(with(furnitureText, "items[\"bed\"].frames[\"idle\"][1]", "wxw"));
    // The unknown character is kept as written and isn't replaced by a blank.
    EXPECT_EQ(furniture.items.at("bed").frames.at("idle")[1], "wxw");
    try {
        checkFurniturePalette(furniture);
        ADD_FAILURE() << "a palette without \"x\" passed the art check";
    } catch (const strictjson::Error& e) {
        // The message gives the item and the frame but not the row.
        EXPECT_STREQ(e.what(), "palette: no colour for \"x\" used by items[\"bed\"].frames[\"idle\"]");
    }
    // The unchanged fixtures pass both checks, so the failures above come from the changed colour
    // or character.
    EXPECT_NO_THROW(checkCoatsAgainstFrames(decodeDoc<SpriteSheet>(json::parse(spritesText))));
    EXPECT_NO_THROW(checkFurniturePalette(decodeDoc<FurnitureSheet>(json::parse(furnitureText))));
}

TEST(Limits, Ask)
{
    // The largest maxQuestionChars is INT64_MAX / 4 = 2305843009213693951, so four times the limit
    // still fits in 64 bits. Zero is within that range, while a timeout must be above zero.
    expectLimits<AskConfig>(
        askText,
        {
            {"providers", json::array(), "providers: needs at least one provider"},
            {"providers[0].id", "hosted", "providers[0].id: \"hosted\" is reserved for the relay"},
            {"limits.maxQuestionChars", -1, "limits.maxQuestionChars: must be from 0 to 2305843009213693951"},
            {"limits.maxQuestionChars", INT64_MAX / 4 + 1,
             "limits.maxQuestionChars: must be from 0 to 2305843009213693951"},
            {"limits.timeoutSeconds", 0, "limits.timeoutSeconds: must be positive"},
            {"audio.timeoutSeconds", -5, "audio.timeoutSeconds: must be positive"},
        });
    // The copy equals the first provider in every field, and the error points at the second one,
    // index 1.
    json twice = json::parse(askText);
    twice["providers"].push_back(twice["providers"][0]);
    EXPECT_EQ(errorOf<AskConfig>(twice), "providers[1].id: duplicate provider id \"one\"");
    // The bound itself loads; the case above it used one more.
    EXPECT_EQ(errorOf<AskConfig>(with(askText, "limits.maxQuestionChars", INT64_MAX / 4)), "(decoded)");
}

// --- decoded values -----------------------------------------------------------------

TEST(Decoded, FieldsLandWhereTheyBelong)
{
    // Picks values that differ from those of neighbouring fields, so that a field filled from the
    // wrong key is noticed.
    const auto b = decodeDoc<BehaviorConfig>(json::parse(behaviorText));
    EXPECT_EQ(b.annoyBudget.maxPerCycle, 2);
    EXPECT_EQ(b.personalities.at("calm").cycleMultiplier, 1.5);
    EXPECT_EQ(b.needs.feedHungerRelief, 0.5);
    EXPECT_EQ(b.growth.stages[1].id, "adult");
    EXPECT_EQ(b.motion.pixelScale, 3);
    // Dereferencing feel relies on the fixture having that record.
    EXPECT_EQ(b.feel->springK, 420);
    EXPECT_EQ(b.feel->apexGravity, 0.55);
    EXPECT_EQ(b.keyboardWalk.blockedBundleIds, std::vector<std::string>{"XTerm"});

    const auto s = decodeDoc<SpriteSheet>(json::parse(spritesText));
    EXPECT_EQ(s.frames.at("stand")[1], "abba");
    EXPECT_EQ(s.animations.at("idle").frames, (std::vector<std::string>{"stand", "sit"}));
    // The colour stays as written: decoding neither adds the missing # nor turns the text into a
    // number.
    EXPECT_EQ(s.coats.at("cheese").at("b"), "112233");

    const auto i = decodeDoc<IconSheet>(json::parse(iconText));
    // rows is 2 while the crop's height is 3, so the two can't be confused.
    EXPECT_EQ(i.crop.rows, 2);
    // The suffix is still part of the text after decoding; the entry isn't split.
    EXPECT_EQ(i.awake.frames[1], "sit:-1");

    const auto k = decodeDoc<SkinCatalog>(json::parse(skinsText));
    // unlock is optional, and the fixture's first skin has one.
    EXPECT_EQ(k.skins[0].unlock->value, 3);
    // Text outside ASCII must come through unchanged.
    EXPECT_EQ(k.furniture.items[0].name.at("ko"), "침대");

    const auto f = decodeDoc<FurnitureSheet>(json::parse(furnitureText));
    // A frame smaller than the item's size isn't padded while loading.
    EXPECT_EQ(f.items.at("bed").frames.at("occupied"), std::vector<std::string>{"w"});

    const auto fr = decodeDoc<FriendsConfig>(json::parse(friendsText));
    // 3 occurs once in the friends fixture, so it can't have come from another key.
    EXPECT_EQ(fr.maxReceivePerDay, 3);
    EXPECT_EQ(fr.resolveGraceMinutes, 60);

    const auto a = decodeDoc<AskConfig>(json::parse(askText));
    // label and prompt are both maps by language with similar text; the full sentence tells them
    // apart.
    EXPECT_EQ(a.chips[0].prompt.at("en"), "Explain it.");
    EXPECT_EQ(a.audio.sampleRate, 16000);
}

} // namespace
