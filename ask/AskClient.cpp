/*
 * Turns a question into a JSON POST to the relay and maps whatever comes back onto one result
 * value. A hosted question goes from request building through send to parseHosted. An own-key
 * question first gets the relay's public key from the cache, seals the provider key to it, and is
 * sent once more with a newly fetched key if the relay reports a rotation. Stages hand on either a
 * value or an AskFailure, and a failure ends the chain through done. An optional AskCall spans the
 * steps: it holds the reply in flight and the cancel flag that the callbacks read.
 */
#include "ask/AskClient.h"

#include "config/Graphemes.h"
#include "config/SharedConfig.h"
#include "platform/Endpoint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

// The flag is not reset, so an AskCall serves one question. The finished handler set up in send
// runs inside abort() and leads to Network. Once the reply has been deleted the QPointer is null,
// and cancelling only sets the flag.
void AskCall::cancel()
{
    // The flag first: the abort finishes the reply synchronously.
    cancelled_ = true;
    if (reply_)
        reply_->abort();
}

// Each new request of the call replaces the last one here: the key fetch, then the question, then
// a possible resend. A cancel that came between two requests had nothing to abort, so the new
// reply is aborted as soon as it is attached.
void AskCall::attach(Http::Reply* reply)
{
    reply_ = reply;
    if (cancelled_)
        reply->abort();
}

namespace AskClient {

namespace {

using Kind = AskFailure::Kind;

std::optional<Relay>& relayOverride()
{
    static std::optional<Relay> r;
    return r;
}

AskFailure fail(Kind k)
{
    return AskFailure{k};
}

int toMs(double seconds)
{
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // values.
    if (!(seconds > 0))
        return 1;
    // 12.5 s becomes 12500 ms. From 2,000,000 s up the result stays at 2,000,000,000, which still
    // fits a 32-bit int; the plain product could overflow it.
    return seconds >= 2e6 ? 2000000000 : int(std::lround(seconds * 1000.0));
}

// Bad JSON and JSON whose top level is not an object both become an empty object. The answer
// parsers then need no separate error path, since every field reads as missing.
QJsonObject bodyObject(const QByteArray& data)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    return err.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

std::optional<QString> textField(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key gives an undefined value, which is not a string either, so absent and wrongly
    // typed fields end the same way. Empty text still counts as text.
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// Trimmed text, none when missing, not text or empty after trimming.
std::optional<QString> trimmedText(const QJsonObject& o, const char* key)
{
    auto t = textField(o, key);
    if (!t)
        return std::nullopt;
    const QString s = t->trimmed();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

// A whole JSON number that fits a signed 64-bit integer, else 0.
qint64 integerField(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The upper bound is exclusive because the literal rounds to 2^63, one more than the largest
    // qint64, while -2^63 does fit. So 3.0 gives 3, but 3.5 and 1e19 give 0.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return 0;
    return v.toInteger();
}

// Redirects come back unfollowed, with no cookies and no cache (Http's rules).
Request baseRequest(const QUrl& url, double timeoutSeconds)
{
    Request r;
    r.url = url;
    r.transferTimeoutMs = toMs(timeoutSeconds);
    return r;
}

QJsonObject commonBody(const QString& installId, const QString& question, const std::optional<QString>& context,
                       const QString& lang, AnswerLength length)
{
    QJsonObject o{
        {"install_id", installId},
        {"question", question},
        {"lang", lang},
        {"length", rawValue(length)},
    };
    // Missing and empty context look the same to the relay: the field is left out.
    if (context && !context->isEmpty())
        o.insert("context", *context);
    return o;
}

QJsonObject audioObject(const QByteArray& wav)
{
    return QJsonObject{{"format", "wav"}, {"data", QString::fromLatin1(wav.toBase64())}};
}

Result<Request> jsonPost(const QString& endpoint, const QJsonObject& body, double timeoutSeconds)
{
    // The address is checked first, so a refused endpoint ends as Server with no network traffic.
    auto url = endpointUrl(endpoint);
    if (!url)
        return fail(Kind::Server);
    Request r = baseRequest(*url, timeoutSeconds);
    r.method = Http::Method::Post;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

// What came back: a transport failure, or a status (0: not HTTP) with its body.
struct Reply {
    // The two flags are never both set. Callers test them before they look at status and body.
    bool transportFailed = false;
    bool tooLarge = false;
    int status = 0;
    QByteArray body;
};

// Runs one request and calls done from the reply's finished signal. The size limit is applied
// twice: while data arrives, so that an endless body is cut off early, and again on the final
// read.
void send(Http::Client& session, const Request& req, AskCall* call, std::function<void(Reply)> done)
{
    Http::Reply* reply = session.send(req);
    auto tooLarge = std::make_shared<bool>(false);
    auto check = [reply, tooLarge] {
        // The flag has to be set before abort(), which runs the finished handler synchronously.
        // That handler would otherwise see a plain network error, and the caller would report
        // Network in place of Server.
        if (!*tooLarge && reply->bytesAvailable() > kMaxReplyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &Http::Reply::readyRead, reply, check);
    QObject::connect(reply, &Http::Reply::finished, reply, [reply, tooLarge, done = std::move(done)] {
        // The reply is still emitting its signal here, so it may only be deleted once control is
        // back in the event loop.
        reply->deleteLater();
        Reply r;
        r.tooLarge = *tooLarge;
        if (!r.tooLarge) {
            const Http::Error e = reply->error();
            // Connection and proxy errors (time-outs and aborts among them):
            // nothing usable arrived. HTTP statuses come from the status line.
            if (e == Http::Error::Network || e == Http::Error::Proxy) {
                r.transportFailed = true;
            } else {
                r.status = reply->status().value_or(0);
                // One byte past the limit is enough to tell a full reply from an oversized one:
                // 1,048,576 bytes pass, 1,048,577 do not.
                r.body = reply->read(kMaxReplyBytes + 1);
                if (r.body.size() > kMaxReplyBytes)
                    r.tooLarge = true;
            }
        }
        done(std::move(r));
    });
    // Attached last, because attach aborts at once if the call is already cancelled. With the
    // handlers connected by then, that abort still reaches done.
    if (call)
        call->attach(reply);
}

// One round of the own-key question. The lambdas copy their arguments but hold session and cache
// by reference, so both must outlive the call. The QPointer allows the AskCall to be destroyed
// early; the attempt then runs on as if it had not been cancelled.
void byokAttempt(const QString& endpoint, bool first, const QString& question, const std::optional<QString>& context,
                 const QString& installId, const QString& lang, const QString& provider, const QString& model,
                 const QString& key, bool test, AnswerLength length, const std::optional<QByteArray>& audio,
                 Http::Client& session, AskByok::Cache& cache, QPointer<AskCall> call,
                 std::function<void(Result<Answer>)> done)
{
    cache.get(endpoint, session, call, [=, &session, &cache](Result<AskByok::ServerKey> got) {
        // The cancel may have come during the key fetch, or before a stored key was handed back.
        // Checking here avoids sealing and sending for nothing.
        if (call && call->isCancelled())
            return done(fail(Kind::Network));
        if (auto* f = std::get_if<AskFailure>(&got))
            return done(*f);
        const auto& server = std::get<AskByok::ServerKey>(got);
        // Made anew for each attempt, the resend included, because an ephemeral key and its nonce
        // belong to a single seal. If either cannot be made, sealed stays empty and the attempt
        // ends as Server.
        auto eph = AskByok::EphemeralKey::generate();
        auto nonce = AskByok::randomNonce();
        std::optional<AskByok::Sealed> sealed;
        if (eph && nonce)
            sealed = AskByok::seal(key, server, *eph, *nonce);
        if (!sealed)
            return done(fail(Kind::Server));
        const Relay rl = relay();
        // A test leaves the recording out of the body, so it gets the plain question time-out even
        // when audio was passed.
        const double timeout = audio && !test ? rl.audioTimeoutSeconds : rl.timeoutSeconds;
        auto req = byokRequest(endpoint, installId, question, context, lang, provider, model, *sealed, test, length,
                               audio, timeout);
        if (auto* f = std::get_if<AskFailure>(&req))
            return done(*f);
        send(session, std::get<Request>(req), call, [=, &session, &cache](Reply r) {
            if (r.transportFailed || (call && call->isCancelled()))
                return done(fail(Kind::Network));
            if (r.tooLarge)
                return done(fail(Kind::Server));
            // Clearing the cache makes the next get fetch the relay's new key, and the provider
            // key is sealed again to that one. Passing false for first limits this to one resend:
            // a second 409 goes on to parseByokAnswer and ends as Server.
            if (r.status == 409 && first
                && textField(bodyObject(r.body), "error") == QStringLiteral("byok_key_rotated")) {
                cache.clear();
                return byokAttempt(endpoint, false, question, context, installId, lang, provider, model, key, test,
                                   length, audio, session, cache, call, done);
            }
            done(parseByokAnswer(r.status, r.body));
        });
    });
}

} // namespace

Relay relay()
{
    // The override wins as a whole: its time-outs are used too, not just its endpoint.
    if (relayOverride())
        return *relayOverride();
    const AskConfig& c = SharedConfig::ask();
    return Relay{QString::fromStdString(c.hosted.endpoint), c.limits.timeoutSeconds, c.audio.timeoutSeconds};
}

void setRelay(std::optional<Relay> r)
{
    relayOverride() = std::move(r);
}

Http::Client& session()
{
    // Allocated once and not deleted, so no destructor runs during static teardown, when the Qt
    // application object may already be gone.
    static Http::Client* s = new Http::Client;
    return *s;
}

std::optional<QUrl> endpointUrl(const QString& endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!isSecureOrLoopback(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> keyUrl(const QString& endpoint)
{
    // An endpoint ending in "/ask//" gives an address ending in "/ask/key". The two bounds stop at
    // each other, so text made only of slashes shrinks to nothing and is not read past its end.
    qsizetype b = 0, e = endpoint.size();
    while (b < e && endpoint[b] == u'/')
        ++b;
    while (e > b && endpoint[e - 1] == u'/')
        --e;
    return endpointUrl(endpoint.mid(b, e - b) + QStringLiteral("/key"));
}

Result<Request> hostedRequest(const QString& endpoint, const QString& installId, const QString& question,
                              const std::optional<QString>& context, const QString& lang, AnswerLength length,
                              const std::optional<QByteArray>& audio, double timeoutSeconds)
{
    QJsonObject body = commonBody(installId, question, context, lang, length);
    if (audio)
        body.insert("audio", audioObject(*audio));
    return jsonPost(endpoint, body, timeoutSeconds);
}

Result<Request> byokRequest(const QString& endpoint, const QString& installId, const QString& question,
                            const std::optional<QString>& context, const QString& lang, const QString& provider,
                            const QString& model, const AskByok::Sealed& sealed, bool test, AnswerLength length,
                            const std::optional<QByteArray>& audio, double timeoutSeconds)
{
    QJsonObject body = commonBody(installId, question, context, lang, length);
    body.insert("byok", QJsonObject{
                            {"provider", provider},
                            {"model", model},
                            {"kid", sealed.kid},
                            {"epk", sealed.epk},
                            {"iv", sealed.iv},
                            {"ct", sealed.ct},
                        });
    // Audio and test exclude each other in the body: with test set, the recording is dropped and
    // the mode field is added.
    if (audio && !test)
        body.insert("audio", audioObject(*audio));
    if (test)
        body.insert("mode", "test");
    return jsonPost(endpoint, body, timeoutSeconds);
}

Result<Request> keyRequest(const QString& endpoint)
{
    auto url = keyUrl(endpoint);
    if (!url)
        return fail(Kind::Server);
    return baseRequest(*url, kKeyTimeoutSeconds);
}

void askHosted(const QString& question, const std::optional<QString>& context, const QString& installId,
               const QString& lang, AnswerLength length, const std::optional<QByteArray>& audio,
               Http::Client& session, AskCall* call, std::function<void(Result<Hosted>)> done)
{
    const Relay rl = relay();
    auto req = hostedRequest(rl.endpoint, installId, question, context, lang, length, audio,
                             audio ? rl.audioTimeoutSeconds : rl.timeoutSeconds);
    // When the request cannot be built, done runs before this function returns, so callers must be
    // ready for a synchronous answer.
    if (auto* f = std::get_if<AskFailure>(&req))
        return done(*f);
    QPointer<AskCall> guard(call);
    send(session, std::get<Request>(req), call, [guard, done = std::move(done)](Reply r) {
        // Cancellation is tested before size and status, so even a reply that arrived in full is
        // dropped as Network once the call is cancelled.
        if (r.transportFailed || (guard && guard->isCancelled()))
            return done(fail(Kind::Network));
        if (r.tooLarge)
            return done(fail(Kind::Server));
        done(parseHosted(r.status, r.body));
    });
}

void askByok(const QString& question, const std::optional<QString>& context, const QString& installId,
             const QString& lang, const QString& provider, const QString& model, const QString& key, bool test,
             AnswerLength length, const std::optional<QByteArray>& audio, Http::Client& session,
             AskByok::Cache& cache, AskCall* call, std::function<void(Result<Answer>)> done)
{
    // Checked before the key fetch, so a bad model name costs no request.
    if (!isValidModel(model))
        return done(fail(Kind::Model));
    // The endpoint is read once here and kept for a resend, while the time-outs are read again in
    // each attempt.
    byokAttempt(relay().endpoint, true, question, context, installId, lang, provider, model, key, test, length,
                audio, session, cache, QPointer<AskCall>(call), std::move(done));
}

void fetchServerKey(const QString& endpoint, Http::Client& session, AskCall* call,
                    std::function<void(Result<AskByok::ServerKey>)> done)
{
    auto req = keyRequest(endpoint);
    if (auto* f = std::get_if<AskFailure>(&req))
        return done(*f);
    QPointer<AskCall> guard(call);
    send(session, std::get<Request>(req), call, [guard, done = std::move(done)](Reply r) {
        if (r.transportFailed || (guard && guard->isCancelled()))
            return done(fail(Kind::Network));
        if (r.tooLarge)
            return done(fail(Kind::Server));
        done(parseServerKey(r.status, r.body));
    });
}

// Status and error code must both match: "audio_too_long" gives AudioTooLong with 400 or 413, but
// none with 500. None only tells the parser to go on with its own rules; it does not mean success.
std::optional<AskFailure::Kind> audioFailure(int status, const std::optional<QString>& error)
{
    if (!error)
        return std::nullopt;
    const QString& e = *error;
    if (status == 503 && e == QLatin1String("audio_unavailable"))
        return Kind::AudioUnavailable;
    if ((status == 400 || status == 413) && e == QLatin1String("audio_too_long"))
        return Kind::AudioTooLong;
    if (status == 400 && (e == QLatin1String("audio_bad") || e == QLatin1String("audio_provider")))
        return Kind::AudioBad;
    return std::nullopt;
}

Result<Hosted> parseHosted(int status, const QByteArray& data)
{
    const QJsonObject o = bodyObject(data);
    // Decided by the status alone, so an empty or garbled body still gives Limit. The own-key
    // parser reports the same status as Rate.
    if (status == 429)
        return fail(Kind::Limit);
    if (auto k = audioFailure(status, textField(o, "error")))
        return fail(*k);
    if (status >= 200 && status <= 299) {
        auto text = trimmedText(o, "text");
        if (!text)
            return fail(Kind::Empty);
        std::optional<QString> heard;
        if (auto h = textField(o, "heard"))
            heard = h->trimmed();
        // Counters that are missing or not whole numbers arrive as 0. A blank "heard" is kept as a
        // set but empty string, which differs from one that was absent.
        return Hosted{*text, integerField(o, "used"), integerField(o, "limit"), heard};
    }
    return fail(Kind::Server);
}

Result<Answer> parseByokAnswer(int status, const QByteArray& data)
{
    const QJsonObject o = bodyObject(data);
    const auto error = textField(o, "error");
    if (status == 429)
        return fail(Kind::Rate);
    if (auto k = audioFailure(status, error))
        return fail(*k);
    if (status == 400 && error == QStringLiteral("too_long"))
        return fail(Kind::TooLong);
    if ((status == 400 || status == 502) && error == QStringLiteral("provider")) {
        if (auto raw = textField(o, "kind")) {
            auto k = AskFailure::kindFromRawValue(*raw);
            // An unknown kind falls through to Server. So does Limit, which this parser does not
            // hand out, even for 429.
            if (k && *k != Kind::Limit)
                return fail(*k);
        }
        return fail(Kind::Server);
    }
    if (status == 400 || status == 502 || status < 200 || status > 299 || o.isEmpty())
        return fail(Kind::Server);
    const QJsonValue byok = o.value("byok");
    // Text alone is not enough: the reply must state with a true "byok" that it answers an own-key
    // question, or it is refused.
    if (!byok.isBool() || !byok.toBool())
        return fail(Kind::Server);
    auto text = trimmedText(o, "text");
    if (!text)
        return fail(Kind::Empty);
    std::optional<QString> heard;
    if (auto h = textField(o, "heard"))
        heard = h->trimmed();
    return Answer{*text, heard};
}

Result<AskByok::ServerKey> parseServerKey(int status, const QByteArray& data)
{
    // Stricter than the answer parsers: another 2xx status is refused too.
    if (status != 200)
        return fail(Kind::Server);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return fail(Kind::Server);
    const QJsonObject o = doc.object();
    const auto kid = textField(o, "kid");
    const auto pub = textField(o, "publicKey");
    if (!kid || !pub)
        return fail(Kind::Server);
    // The algorithm is optional, but if the field is there it must be text equal to kAlgorithm. A
    // null or a number is refused, not treated as absent.
    if (o.contains("alg")) {
        const auto alg = textField(o, "alg");
        if (!alg || *alg != QLatin1String(AskByok::kAlgorithm))
            return fail(Kind::Server);
    }
    auto bytes = strictBase64(*pub);
    // 65 bytes are 88 Base64 characters with one "=". The point is checked here so that a bad key
    // is not handed on for sealing.
    if (!bytes || bytes->size() != 65 || !AskByok::isValidPublicKey(*bytes))
        return fail(Kind::Server);
    return AskByok::ServerKey{*kid, *bytes};
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9+/]*={0,2}")));
    // Only ASCII gets past the shape, so the Latin-1 conversion below loses nothing.
    if (text.size() % 4 != 0 || !shape.match(text).hasMatch())
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    auto r = QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // "QQ==" decodes to one byte and encodes back to itself. "QR==" gives the same byte but comes
    // back as "QQ==", so it is refused.
    if (!r || r.decoded.toBase64() != ascii) // no stray bits, nothing ignored
        return std::nullopt;
    return r.decoded;
}

std::optional<QUrl> firstURL(const QString& text)
{
    // Links written with their scheme, and "www." hosts (read as http); other
    // bare domains are not taken for links.
    static const QRegularExpression link(
        QStringLiteral(R"((?<![\w.+-])(?:([a-z][a-z0-9+.-]*)://|(www\.))[^\s<>"'`{}|\\^]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    auto it = link.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString candidate = m.captured(0);
        // Closing punctuation belongs to the sentence, not the link.
        while (!candidate.isEmpty() && QStringLiteral(".,;:!?)]'\"").contains(candidate.back()))
            candidate.chop(1);
        if (!m.captured(2).isEmpty())
            candidate.prepend(QStringLiteral("http://"));
        else {
            const QString scheme = m.captured(1).toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                continue;
        }
        // Trimming can leave little more than a scheme, hence the host check. A candidate that
        // fails does not end the search; the next match is tried.
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

// Accepts 1 to 80 letters, digits, dots, underscores and hyphens, so a name with a slash, colon or
// space is refused.
bool isValidModel(const QString& name)
{
    if (name.isEmpty())
        return false;
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+")));
    if (!shape.match(name).hasMatch())
        return false;
    // Only ASCII passes the pattern, so characters and graphemes agree; counted
    // the general way anyway.
    return Graphemes::count(name) <= 80;
}

} // namespace AskClient
