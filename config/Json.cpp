/*
 * Strict decoding on top of nlohmann::json. A Value pairs a JSON node with its path from the top,
 * and the decodeInto overloads turn that node into a C++ value or throw an Error that names the
 * path. Types are not converted loosely: a quoted number is not a number, and only whole floats
 * pass as integers. Library exceptions from parsing are rethrown as the same Error type, so
 * callers have one type to catch.
 */
#include "config/Json.h"

#include <cmath>

namespace strictjson {

namespace {

std::string describe(const std::string& path, const std::string& problem)
{
    return path.empty() ? problem : path + ": " + problem;
}

// Scalars are shown with their value, such as "string \"5\""; objects, arrays and null only by
// type, which keeps messages short.
std::string shown(const nlohmann::json& j)
{
    if (j.is_string() || j.is_number() || j.is_boolean())
        return std::string(j.type_name()) + " " + j.dump();
    return j.type_name();
}

} // namespace

// The base class is initialised first, so describe reads both strings before they are moved into
// the members.
Error::Error(std::string path, std::string problem)
    : std::runtime_error(describe(path, problem)), path_(std::move(path)), problem_(std::move(problem))
{
}

void Value::fail(std::string_view problem) const
{
    // A mismatch of the document's top-level value still says where it is.
    throw Error(path_, path_.empty() ? "top level: " + std::string(problem) : std::string(problem));
}

void Value::failAt(std::string_view key, std::string_view problem) const
{
    throw Error(childPath(key), std::string(problem));
}

void Value::requireObject() const
{
    if (!j_->is_object())
        fail("expected an object, got " + shown(*j_));
}

// A key set to null counts as absent: both give nullptr. A node that is not an object throws
// instead.
const nlohmann::json* Value::member(std::string_view key) const
{
    requireObject();
    auto it = j_->find(key);
    if (it == j_->end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string Value::childPath(std::string_view key) const
{
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void decodeInto(const Value& v, double& out)
{
    const auto& j = v.raw();
    if (!j.is_number())
        v.fail("expected a number, got " + shown(j));
    const double d = j.get<double>();
    if (!std::isfinite(d))
        v.fail("number out of range");
    out = d;
}

void decodeInto(const Value& v, std::int64_t& out)
{
    const auto& j = v.raw();
    // The library also counts unsigned numbers as integers, so they are excluded here and get
    // their own range check below.
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        out = j.get<std::int64_t>();
        return;
    }
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            v.fail("integer out of range: " + j.dump());
        out = static_cast<std::int64_t>(u);
        return;
    }
    if (j.is_number_float()) {
        // 3.0 is accepted as 3, while 3.5 is refused. The range test must precede the cast, which
        // is undefined for values that do not fit.
        const double d = j.get<double>();
        if (!std::isfinite(d) || std::floor(d) != d)
            v.fail("expected an integer, got " + j.dump());
        // 2^63 is exactly representable; everything below it fits.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            v.fail("integer out of range: " + j.dump());
        out = static_cast<std::int64_t>(d);
        return;
    }
    v.fail("expected an integer, got " + shown(j));
}

void decodeInto(const Value& v, bool& out)
{
    if (!v.raw().is_boolean())
        v.fail("expected a boolean, got " + shown(v.raw()));
    out = v.raw().get<bool>();
}

void decodeInto(const Value& v, std::string& out)
{
    if (!v.raw().is_string())
        v.fail("expected a string, got " + shown(v.raw()));
    out = v.raw().get<std::string>();
}

nlohmann::json parse(std::string_view text)
{
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors, and numbers beyond double range (out_of_range.406).
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string msg = e.what();
        if (!msg.empty() && msg.front() == '[') {
            const auto close = msg.find("] ");
            if (close != std::string::npos)
                msg.erase(0, close + 2);
        }
        throw Error("", "invalid JSON: " + msg);
    }
}

// Splits by code point, judged from the lead byte: "a한" gives one piece of 1 byte and one of 3. A
// stray continuation byte becomes a piece of its own.
std::vector<std::string> characters(std::string_view utf8)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        // A sequence cut off at the end of the text is shortened to the bytes left, so the loop
        // ends exactly at the size.
        len = std::min(len, utf8.size() - i);
        out.emplace_back(utf8.substr(i, len));
        i += len;
    }
    return out;
}

} // namespace strictjson
