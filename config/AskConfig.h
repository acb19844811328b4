#pragma once
// The Ask settings ("ask.json"); every key of every record is required.
#include "config/Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AskConfig {
    struct Limits {
        std::int64_t maxOutputTokens = 0; // not read
        std::int64_t maxContextChars = 0; // not read
        std::int64_t maxQuestionChars = 0; // 0 ... INT64_MAX / 4
        double timeoutSeconds = 0;         // requests without audio, > 0
    };
    struct Hosted {
        std::string endpoint; // the relay
        std::int64_t freePerDay = 0; // not read
    };
    struct Provider {
        std::string id; // distinct, never "hosted"
        std::string label;
        std::string defaultModel;
        std::string host; // not read
        std::string keyUrl;
    };
    struct Chip {
        std::string id;
        std::string needs; // "clipboard", "window" or "spot"
        std::map<std::string, std::string> label;  // language code to text
        std::map<std::string, std::string> prompt; // language code to text
    };
    struct ContextHints {
        std::map<std::string, std::vector<std::string>> spot;   // language code to keywords
        std::map<std::string, std::vector<std::string>> window; // language code to keywords
    };
    struct Audio {
        double maxSeconds = 0;
        double minSeconds = 0;
        double sampleRate = 0;
        std::vector<std::string> providers; // provider ids that take voice
        double timeoutSeconds = 0;          // requests with audio, > 0
    };

    Limits limits;
    Hosted hosted;
    std::vector<Provider> providers; // at least one
    std::vector<Chip> chips;
    ContextHints contextHints;
    Audio audio;
};

void decodeInto(const strictjson::Value& v, AskConfig::Limits& out);
void decodeInto(const strictjson::Value& v, AskConfig::Hosted& out);
void decodeInto(const strictjson::Value& v, AskConfig::Provider& out);
void decodeInto(const strictjson::Value& v, AskConfig::Chip& out);
void decodeInto(const strictjson::Value& v, AskConfig::ContextHints& out);
void decodeInto(const strictjson::Value& v, AskConfig::Audio& out);
void decodeInto(const strictjson::Value& v, AskConfig& out);
