/*
 * Turns the parsed "ask.json" into an AskConfig. The overload for the whole record reads its
 * sections by key, and the nested records are filled by the overloads above it. Range rules sit
 * beside the fields they guard, while rules that span the provider list run last, once the list is
 * complete. A broken rule throws with the key at fault, and the output may by then be partly
 * filled, so it must not be used after a failure.
 */
#include "config/AskConfig.h"

#include <set>

using strictjson::Value;

void decodeInto(const Value& v, AskConfig::Limits& out)
{
    out.maxOutputTokens = v.req<std::int64_t>("maxOutputTokens");
    out.maxContextChars = v.req<std::int64_t>("maxContextChars");
    // The highest value accepted is 2305843009213693951; four times that is 9223372036854775804,
    // just 3 below INT64_MAX.
    out.maxQuestionChars = v.req<std::int64_t>("maxQuestionChars");
    out.timeoutSeconds = v.req<double>("timeoutSeconds");
    // The question limit is multiplied by four; keep that product in range.
    if (out.maxQuestionChars < 0 || out.maxQuestionChars > INT64_MAX / 4)
        v.failAt("maxQuestionChars", "must be from 0 to " + std::to_string(INT64_MAX / 4));
    // Zero is refused too, since the limit must leave a request some time.
    if (!(out.timeoutSeconds > 0))
        v.failAt("timeoutSeconds", "must be positive");
}

void decodeInto(const Value& v, AskConfig::Hosted& out)
{
    out.endpoint = v.req<std::string>("endpoint");
    out.freePerDay = v.req<std::int64_t>("freePerDay");
}

void decodeInto(const Value& v, AskConfig::Provider& out)
{
    out.id = v.req<std::string>("id");
    out.label = v.req<std::string>("label");
    out.defaultModel = v.req<std::string>("defaultModel");
    out.host = v.req<std::string>("host");
    out.keyUrl = v.req<std::string>("keyUrl");
}

void decodeInto(const Value& v, AskConfig::Chip& out)
{
    out.id = v.req<std::string>("id");
    out.needs = v.req<std::string>("needs");
    out.label = v.req<std::map<std::string, std::string>>("label");
    out.prompt = v.req<std::map<std::string, std::string>>("prompt");
}

void decodeInto(const Value& v, AskConfig::ContextHints& out)
{
    out.spot = v.req<std::map<std::string, std::vector<std::string>>>("spot");
    out.window = v.req<std::map<std::string, std::vector<std::string>>>("window");
}

void decodeInto(const Value& v, AskConfig::Audio& out)
{
    out.maxSeconds = v.req<double>("maxSeconds");
    out.minSeconds = v.req<double>("minSeconds");
    out.sampleRate = v.req<double>("sampleRate");
    out.providers = v.req<std::vector<std::string>>("providers");
    out.timeoutSeconds = v.req<double>("timeoutSeconds");
    if (!(out.timeoutSeconds > 0))
        v.failAt("timeoutSeconds", "must be positive");
}

void decodeInto(const Value& v, AskConfig& out)
{
    out.limits = v.req<AskConfig::Limits>("limits");
    out.hosted = v.req<AskConfig::Hosted>("hosted");
    out.providers = v.req<std::vector<AskConfig::Provider>>("providers");
    out.chips = v.req<std::vector<AskConfig::Chip>>("chips");
    out.contextHints = v.req<AskConfig::ContextHints>("contextHints");
    out.audio = v.req<AskConfig::Audio>("audio");

    // The settings fall back to the first provider, and ids key stored settings
    // and keyring entries, where "hosted" already names the relay.
    if (out.providers.empty())
        v.failAt("providers", "needs at least one provider");
    // Ids are compared exactly, so two that differ only in letter case count as distinct.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < out.providers.size(); ++i) {
        const std::string& id = out.providers[i].id;
        // The index goes into the error path, so a fault in the third provider is reported at
        // "providers[2].id".
        const std::string at = "providers[" + std::to_string(i) + "].id";
        if (id == "hosted")
            v.failAt(at, "\"hosted\" is reserved for the relay");
        // insert reports false when the id is already present, so the error lands on the later of
        // two equal entries.
        if (!seen.insert(id).second)
            v.failAt(at, "duplicate provider id " + nlohmann::json(id).dump());
    }
}
