#pragma once
// The one operation the program speaks to the friends server: post a flat JSON
// object of text values to the endpoint and read a JSON object back.
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Http {
class Client;
}

// Why a friends or invitation operation failed.
enum class FriendsError { network, limit, invalidCode, server, noMailbox, full };

const char* friendsErrorName(FriendsError e);

// The outcome of one call: the reply object, or the error.
struct FriendsReply {
    std::optional<FriendsError> error; // none: status 200
    QJsonObject body;                  // the reply object (empty when it was not one)

    bool ok() const { return !error.has_value(); }
};

class FriendsTransport {
public:
    using Params = QMap<QString, QString>;
    using Done = std::function<void(const FriendsReply&)>;

    virtual ~FriendsTransport() = default;

    // Sends `params` (always with "action") and calls `done` once, on the main
    // thread, unless `context` is gone by then (the request is then dropped).
    // Never retries and never calls `done` before returning.
    virtual void call(const Params& params, QObject* context, Done done) = 0;
};

// The transport over HTTP(S). Use on the main thread.
class UrlFriendsTransport final : public FriendsTransport {
public:
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    // The endpoint must be an absolute http(s) URL; plain http only to a loopback
    // host, since the tokens in the body are the only credentials.
    static bool acceptableEndpoint(const QUrl& url);
    // From the configuration's text; an unusable endpoint stops the program.
    static std::shared_ptr<UrlFriendsTransport> fromConfig(const std::string& endpoint, double timeoutSeconds);

    UrlFriendsTransport(QUrl endpoint, double timeoutSeconds);
    ~UrlFriendsTransport() override;

    const QUrl& endpoint() const { return endpoint_; }
    double timeout() const { return timeout_; }

    void call(const Params& params, QObject* context, Done done) override;

    // The status table: what a reply with this HTTP status and body means.
    static FriendsReply interpret(int status, const QByteArray& body);

private:
    QUrl endpoint_;
    double timeout_;
    std::unique_ptr<Http::Client> manager_;
};
