#pragma once
// The relay client: builds the question and key requests, sends them through
// one HTTP client on the main thread, and turns every reply or
// failure into an answer or an AskFailure. Keeps no state of its own.
#include "ask/AnswerLength.h"
#include "ask/AskByok.h"
#include "ask/AskFailure.h"
#include "platform/Http.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

// One running client call (a question with its key fetch and resend). cancel()
// aborts the request in flight; the call then ends with `network`.
class AskCall final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // The request now in flight (internal to the client).
    void attach(Http::Reply* reply);

private:
    bool cancelled_ = false;
    QPointer<Http::Reply> reply_;
};

namespace AskClient {

// Replies larger than this are refused as `server`.
inline constexpr qint64 kMaxReplyBytes = 1 << 20;
// Time-out of the key request, in seconds.
inline constexpr double kKeyTimeoutSeconds = 10;

// The relay address and the question time-outs; from "ask.json" unless a test
// points the client elsewhere.
struct Relay {
    QString endpoint;
    double timeoutSeconds = 0;      // questions without audio, and the own-key test
    double audioTimeoutSeconds = 0; // questions with audio
};
Relay relay();
void setRelay(std::optional<Relay> r); // none: back to the configuration

// The one network session of the Ask feature (main thread).
Http::Client& session();

struct Hosted {
    QString text;
    qint64 used = 0;
    qint64 limit = 0;
    std::optional<QString> heard;
};
struct Answer {
    QString text;
    std::optional<QString> heard;
};
template <class T>
using Result = std::variant<T, AskFailure>;

using Request = Http::Request;

// The endpoint as an address: http(s) with a host; plain http only to loopback.
std::optional<QUrl> endpointUrl(const QString& endpoint);
// The key endpoint: the endpoint with every leading and trailing "/" removed, + "/key".
std::optional<QUrl> keyUrl(const QString& endpoint);

Result<Request> hostedRequest(const QString& endpoint, const QString& installId, const QString& question,
                              const std::optional<QString>& context, const QString& lang, AnswerLength length,
                              const std::optional<QByteArray>& audio, double timeoutSeconds);
Result<Request> byokRequest(const QString& endpoint, const QString& installId, const QString& question,
                            const std::optional<QString>& context, const QString& lang, const QString& provider,
                            const QString& model, const AskByok::Sealed& sealed, bool test, AnswerLength length,
                            const std::optional<QByteArray>& audio, double timeoutSeconds);
Result<Request> keyRequest(const QString& endpoint);

// `call` may be null; `done` runs exactly once, on the main thread.
void askHosted(const QString& question, const std::optional<QString>& context, const QString& installId,
               const QString& lang, AnswerLength length, const std::optional<QByteArray>& audio,
               Http::Client& session, AskCall* call, std::function<void(Result<Hosted>)> done);
void askByok(const QString& question, const std::optional<QString>& context, const QString& installId,
             const QString& lang, const QString& provider, const QString& model, const QString& key, bool test,
             AnswerLength length, const std::optional<QByteArray>& audio, Http::Client& session,
             AskByok::Cache& cache, AskCall* call, std::function<void(Result<Answer>)> done);
void fetchServerKey(const QString& endpoint, Http::Client& session, AskCall* call,
                    std::function<void(Result<AskByok::ServerKey>)> done);

Result<Hosted> parseHosted(int status, const QByteArray& data);
Result<Answer> parseByokAnswer(int status, const QByteArray& data);
Result<AskByok::ServerKey> parseServerKey(int status, const QByteArray& data);
std::optional<AskFailure::Kind> audioFailure(int status, const std::optional<QString>& error);

// The first http or https link in `text`.
std::optional<QUrl> firstURL(const QString& text);
bool isValidModel(const QString& name);

// Strict standard Base64: no whitespace, padding required, nothing ignored.
std::optional<QByteArray> strictBase64(const QString& text);

} // namespace AskClient
