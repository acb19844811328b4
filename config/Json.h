#pragma once
// Strict decoding of the JSON resources: a required key must be present and
// not null, numbers, integers, booleans and strings are never converted into
// one another, keys nobody asks for are ignored, and the first mismatch fails
// the whole document with the path of the offending value.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace strictjson {

// A decoding failure. what() is "<path>: <problem>", or just the problem for
// failures of the document as a whole.
class Error : public std::runtime_error {
public:
    Error(std::string path, std::string problem);
    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }

private:
    std::string path_;
    std::string problem_;
};

// One JSON value together with its path from the top of the document, e.g.
// growth.stages[0].fromHours or coats["cheese"].
class Value {
public:
    Value(const nlohmann::json& j, std::string path) : j_(&j), path_(std::move(path)) {}

    const nlohmann::json& raw() const { return *j_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void fail(std::string_view problem) const;
    // Fails at a member (or a deeper path such as "stages[1].fromHours").
    [[noreturn]] void failAt(std::string_view key, std::string_view problem) const;

    // Object members. The value itself must be an object.
    template <class T> T req(std::string_view key) const;
    template <class T> std::optional<T> opt(std::string_view key) const;
    template <class T> T opt(std::string_view key, T fallback) const;

    void requireObject() const;

private:
    const nlohmann::json* member(std::string_view key) const; // null for absent or null
    std::string childPath(std::string_view key) const;

    const nlohmann::json* j_;
    std::string path_;
};

// Leaf readers. Every record type adds its own decodeInto(const Value&, T&) next to
// its definition, found by argument-dependent lookup.
void decodeInto(const Value& v, double& out);       // any finite JSON number
void decodeInto(const Value& v, std::int64_t& out); // integral value within signed 64 bits
void decodeInto(const Value& v, bool& out);         // true or false only
void decodeInto(const Value& v, std::string& out);  // a JSON string

template <class T> void decodeInto(const Value& v, std::vector<T>& out)
{
    if (!v.raw().is_array())
        v.fail("expected an array, got " + std::string(v.raw().type_name()));
    out.clear();
    out.reserve(v.raw().size());
    std::size_t i = 0;
    for (const auto& e : v.raw()) {
        if (e.is_null())
            Value(e, v.path() + "[" + std::to_string(i) + "]").fail("expected a value, got null");
        T t{};
        decodeInto(Value(e, v.path() + "[" + std::to_string(i) + "]"), t);
        out.push_back(std::move(t));
        ++i;
    }
}

template <class T> void decodeInto(const Value& v, std::map<std::string, T>& out)
{
    if (!v.raw().is_object())
        v.fail("expected an object, got " + std::string(v.raw().type_name()));
    out.clear();
    for (auto it = v.raw().begin(); it != v.raw().end(); ++it) {
        Value child(it.value(), v.path() + "[" + nlohmann::json(it.key()).dump() + "]");
        if (it.value().is_null())
            child.fail("expected a value, got null");
        T t{};
        decodeInto(child, t);
        out.emplace(it.key(), std::move(t));
    }
}

template <class T> T Value::req(std::string_view key) const
{
    const nlohmann::json* m = member(key);
    Value child(m ? *m : *j_, childPath(key));
    if (!m)
        child.fail("missing required key");
    T t{};
    decodeInto(child, t);
    return t;
}

template <class T> std::optional<T> Value::opt(std::string_view key) const
{
    const nlohmann::json* m = member(key);
    if (!m)
        return std::nullopt;
    T t{};
    decodeInto(Value(*m, childPath(key)), t);
    return t;
}

template <class T> T Value::opt(std::string_view key, T fallback) const
{
    std::optional<T> v = opt<T>(key);
    return v ? std::move(*v) : std::move(fallback);
}

// Parses UTF-8 JSON text; a syntax error becomes an Error without a path.
nlohmann::json parse(std::string_view text);

// Parses the text and decodes its top-level value into T.
template <class T> T decode(std::string_view text)
{
    const nlohmann::json j = parse(text);
    T t{};
    decodeInto(Value(j, ""), t);
    return t;
}

// The characters of a UTF-8 text, one string per code point. Pixel rows,
// palette keys and paw keys count characters this way.
std::vector<std::string> characters(std::string_view utf8);

} // namespace strictjson
