#pragma once
// Finding and decoding one resource of the shared folder. loadResource throws
// instead of stopping the program so the search and the messages can be tested;
// SharedConfig turns the exception into the fatal stop.
#include "config/Json.h"

#include <QStringList>

#include <stdexcept>
#include <string>

// The message is exactly what the program prints before it stops:
// "shared/<name> 를 찾을 수 없음" or "shared/<name> 파싱 실패: <error>".
class ConfigLoadError : public std::runtime_error {
public:
    enum class Kind { NotFound, Parse };
    ConfigLoadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace configloader {

std::string notFoundMessage(const std::string& name);
std::string parseMessage(const std::string& name, const std::string& error);

// The bytes of the first readable "<dir>/<name>" in `dirs`; throws the
// not-found error when none is.
std::string readFirst(const QStringList& dirs, const std::string& name);

// Prints the message to stderr and ends the process with a failure status.
[[noreturn]] void fatal(const std::string& message);

} // namespace configloader

// Reads the first readable copy of `name` and decodes it into T. A copy that
// does not decode is a parse error; later folders are not tried.
template <class T> T loadResource(const QStringList& dirs, const std::string& name)
{
    const std::string bytes = configloader::readFirst(dirs, name);
    try {
        return strictjson::decode<T>(bytes);
    } catch (const strictjson::Error& e) {
        throw ConfigLoadError(ConfigLoadError::Kind::Parse, configloader::parseMessage(name, e.what()));
    }
}
