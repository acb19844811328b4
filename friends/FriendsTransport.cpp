/*
 * Posts text parameters as one JSON object over HTTP and turns the answer into a FriendsReply. The
 * client is made on the first call and reused by later ones. Within a call, a deadline, a size
 * check and the loss of the context object can each abort the reply, and each notes its reason in
 * a shared CallState first. The finished handler reads those flags, settles on one outcome, and
 * passes status and body to interpret only when the transfer came through whole.
 */
#include "friends/FriendsTransport.h"

#include "platform/Endpoint.h"
#include "platform/Http.h"

#include "config/ConfigLoader.h"

#include <QJsonDocument>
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
    // Strict parsing leaves malformed text as an invalid URL instead of quietly correcting it, so
    // the check judges what was really configured.
    const QUrl url(QString::fromStdString(endpoint), QUrl::StrictMode);
    if (!acceptableEndpoint(url))
        configloader::fatal("shared/friends.json: \"endpoint\" is not a usable https address: " + endpoint);
    return std::make_shared<UrlFriendsTransport>(url, timeoutSeconds);
}

UrlFriendsTransport::UrlFriendsTransport(QUrl endpoint, double timeoutSeconds)
    : endpoint_(std::move(endpoint)), timeout_(timeoutSeconds)
{
}

// Defined here because the header only forward-declares Http::Client, and the unique_ptr needs the
// complete type to destroy it.
UrlFriendsTransport::~UrlFriendsTransport() = default;

// The body is kept for error statuses too. A 200 counts as success even if the body is not a JSON
// object; the caller then gets an empty one.
FriendsReply UrlFriendsTransport::interpret(int status, const QByteArray& body)
{
    FriendsReply r;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject())
        r.body = doc.object();
    switch (status) {
    case 200: break;
    // A 404 carrying {"error":"no_mailbox"} is an answer about the mailbox, while a 404 without a
    // known error text, such as an HTML page, counts as a server failure.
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

// Held by shared_ptr because the handlers run after call() has returned. A flag is set before
// abort(), so the finished handler knows the reason even if abort() reports at once.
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
        manager_ = std::make_unique<Http::Client>();

    QJsonObject body;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        body.insert(it.key(), it.value());

    // Tokens travel in the body: a redirect is never followed to another address.
    Http::Request req;
    req.url = endpoint_;
    req.method = Http::Method::Post;
    req.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    req.headers = {{"Content-Type", "application/json"}};
    // Zero, negative, infinite or NaN settings become 60 s, and the 3600 s cap keeps the
    // milliseconds within int. For example 2.5 gives 2500 ms, while 0.0002 rounds to 0 and is
    // raised to 1.
    const double seconds = std::isfinite(timeout_) && timeout_ > 0 ? std::min(timeout_, 3600.0) : 60.0;
    const int ms = std::max(1, int(std::lround(seconds * 1000)));
    req.transferTimeoutMs = ms;

    Http::Reply* reply = manager_->send(req);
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

    // The declared length refuses a large reply early; the buffered count covers a missing or
    // understated length. Nothing is read before the end, so that count is the whole body so far.
    auto tooBig = [reply, state] {
        const std::optional<qint64> len = reply->contentLength();
        if (reply->bytesAvailable() > kMaxReplyBytes || (len && *len > kMaxReplyBytes)) {
            state->oversize = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &Http::Reply::metaDataChanged, reply, tooBig);
    QObject::connect(reply, &Http::Reply::readyRead, reply, tooBig);

    if (context) {
        QObject::connect(context, &QObject::destroyed, reply, [reply, state] {
            state->cancelled = true;
            reply->abort();
        });
    }

    // A null ctx alone is ambiguous: hadContext tells a destroyed context, which drops the answer,
    // from a call made without one, which still gets it.
    QObject::connect(reply, &Http::Reply::finished, reply, [reply, state, ctx, done = std::move(done), hadContext = context != nullptr] {
        if (state->finished)
            return;
        state->finished = true;
        reply->deleteLater();
        if (state->cancelled || (hadContext && !ctx))
            return;
        FriendsReply r;
        const std::optional<int> status = reply->status();
        // Checked before the network cases, since an aborted reply could otherwise pass for a
        // broken connection.
        if (state->oversize) {
            r.error = FriendsError::server;
        } else if (state->timedOut || !status) {
            r.error = FriendsError::network;
        } else if (reply->error() == Http::Error::Network) {
            // A status line arrived but the connection broke before the body did.
            r.error = FriendsError::network;
        } else {
            // Asking for one byte more than allowed tells a body of exactly 1048576 bytes, which
            // is accepted, from a longer one.
            const QByteArray bytes = reply->read(kMaxReplyBytes + 1);
            if (bytes.size() > kMaxReplyBytes)
                r.error = FriendsError::server;
            else
                r = interpret(*status, bytes);
        }
        done(r);
    });
}
