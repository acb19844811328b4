#include "friends/FriendsTransport.h"

#include "platform/Endpoint.h"

#include "config/ConfigLoader.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

const char* friendsErrorName(FriendsError e)
{
    switch (e) {
    case FriendsError::network: return "network";
    case FriendsError::limit: return "limit";
    case FriendsError::invalidCode: return "invalidCode";
    case FriendsError::server: return "server";
    case FriendsError::noMailbox: return "noMailbox";
    case FriendsError::full: return "full";
    }
    return "?";
}

bool UrlFriendsTransport::acceptableEndpoint(const QUrl& url)
{
    return isSecureOrLoopback(url);
}

std::shared_ptr<UrlFriendsTransport> UrlFriendsTransport::fromConfig(const std::string& endpoint, double timeoutSeconds)
{
    const QUrl url(QString::fromStdString(endpoint), QUrl::StrictMode);
    if (!acceptableEndpoint(url))
        configloader::fatal("shared/friends.json: \"endpoint\" is not a usable https address: " + endpoint);
    return std::make_shared<UrlFriendsTransport>(url, timeoutSeconds);
}

UrlFriendsTransport::UrlFriendsTransport(QUrl endpoint, double timeoutSeconds)
    : endpoint_(std::move(endpoint)), timeout_(timeoutSeconds)
{
}

UrlFriendsTransport::~UrlFriendsTransport() = default;

FriendsReply UrlFriendsTransport::interpret(int status, const QByteArray& body)
{
    FriendsReply r;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        r.body = doc.object();
    switch (status) {
    case 200: break;
    case 404: {
        const QJsonValue e = r.body.value(QLatin1String("error"));
        if (e.isString() && e.toString() == QLatin1String("invalid_code"))
            r.error = FriendsError::invalidCode;
        else if (e.isString() && e.toString() == QLatin1String("no_mailbox"))
            r.error = FriendsError::noMailbox;
        else
            r.error = FriendsError::server;
        break;
    }
    case 429: r.error = FriendsError::limit; break;
    default: r.error = FriendsError::server; break;
    }
    return r;
}

namespace {

struct CallState {
    bool finished = false;
    bool timedOut = false;
    bool oversize = false;
    bool cancelled = false;
};

} // namespace

void UrlFriendsTransport::call(const Params& params, QObject* context, Done done)
{
    if (!manager_)
        manager_ = std::make_unique<QNetworkAccessManager>();

    QJsonObject body;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        body.insert(it.key(), it.value());

    QNetworkRequest req(endpoint_);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Tokens travel in the body: never hand them to another address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const double seconds = std::isfinite(timeout_) && timeout_ > 0 ? std::min(timeout_, 3600.0) : 60.0;
    const int ms = std::max(1, int(std::lround(seconds * 1000)));
    req.setTransferTimeout(ms);

    QNetworkReply* reply = manager_->post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
    auto state = std::make_shared<CallState>();
    QPointer<QObject> ctx(context);

    // The transfer time-out only counts silence; a trickling server must not
    // hold the caller past the same time overall.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    deadline->start(ms);

    auto tooBig = [reply, state] {
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > kMaxReplyBytes || (len.isValid() && len.toLongLong() > kMaxReplyBytes)) {
            state->oversize = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, tooBig);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, tooBig);

    if (context) {
        QObject::connect(context, &QObject::destroyed, reply, [reply, state] {
            state->cancelled = true;
            reply->abort();
        });
    }

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, ctx, done = std::move(done), hadContext = context != nullptr] {
        if (state->finished)
            return;
        state->finished = true;
        reply->deleteLater();
        if (state->cancelled || (hadContext && !ctx))
            return;
        FriendsReply r;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (state->oversize) {
            r.error = FriendsError::server;
        } else if (state->timedOut || !status.isValid()) {
            r.error = FriendsError::network;
        } else if (reply->error() != QNetworkReply::NoError && reply->error() <= QNetworkReply::UnknownNetworkError) {
            // A status line arrived but the connection broke before the body did.
            r.error = FriendsError::network;
        } else {
            const QByteArray bytes = reply->read(kMaxReplyBytes + 1);
            if (bytes.size() > kMaxReplyBytes)
                r.error = FriendsError::server;
            else
                r = interpret(status.toInt(), bytes);
        }
        done(r);
    });
}
