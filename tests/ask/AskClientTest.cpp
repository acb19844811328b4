/*
 * Checks how a question becomes a request to the relay, how the reply is read, and how whole calls
 * behave over a connection. The first tests hand status codes, bodies and addresses straight to
 * the parsers and request builders, with no network. The fixture further down runs complete calls
 * against a RelayServer: a test queues the replies first, then makes the call, then looks at the
 * requests the relay recorded. Outcomes are compared by failure kind, where no kind means success.
 * The hosted road and the own-key road read some of the same replies differently, so several
 * tables cover both.
 */
#include "ask/AskClient.h"
#include "tests/ask/RelayServer.h"
#include "tests/support/NoNetModule.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>

using Kind = AskFailure::Kind;
using AskClient::Result;

namespace {

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reduces a result to its failure kind, or to nullopt for a success, so a table can state either
// outcome in one column and compare it with a single EXPECT_EQ.
template <class T>
std::optional<Kind> kindOf(const Result<T>& r)
{
    if (auto* f = std::get_if<AskFailure>(&r))
        return f->kind;
    return std::nullopt;
}

// Runs one asynchronous client call to its end.
template <class T>
Result<T> await(const std::function<void(std::function<void(Result<T>)>)>& start, int ms = 15000)
{
    // The callback may run at once or later. It stores its result here, and the wait ends as soon
    // as a value is present or the time is up.
    std::optional<Result<T>> out;
    start([&](Result<T> r) { out = std::move(r); });
    testsupport::waitUntil([&] { return out.has_value(); }, ms);
    if (!out)
        return AskFailure{Kind::Empty}; // never a real outcome of these calls: marks "no end"
    return *out;
}

QJsonObject bodyOf(const AskClient::Request& r)
{
    // A body that is not a JSON object turns into an empty object, so a comparison with the
    // expected fields fails instead of crashing.
    return QJsonDocument::fromJson(r.body).object();
}

// Header names are compared without regard to case, as HTTP defines them. The first match is
// returned, and nullopt means the header was not set at all.
std::optional<QByteArray> headerOf(const AskClient::Request& r, const QByteArray& name)
{
    for (const auto& [n, v] : r.headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

} // namespace

TEST(AskClientParse, HostedReplies)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<Kind> kind; // none: an answer
    };
    // The status is weighed before the text: 429 is a limit even when a text comes with it, while
    // 200 and 201 both count as success. On other statuses an audio code gives its own kind, and
    // whatever is left, 302 and 0 included, is a server failure. A provider failure of kind "auth"
    // is also just Server here, because the key involved is not the user's.
    const Case cases[] = {
        {200, R"({"text":"  hi there \n","used":2,"limit":3})", {}},
        {201, R"({"text":"x"})", {}},
        {200, R"({"text":"   "})", Kind::Empty},
        {200, R"({"text":5})", Kind::Empty},
        {200, "not json", Kind::Empty},
        {429, R"({"text":"x"})", Kind::Limit},
        {503, R"({"error":"audio_unavailable"})", Kind::AudioUnavailable},
        {503, R"({"error":"busy"})", Kind::Server},
        {413, R"({"error":"audio_too_long"})", Kind::AudioTooLong},
        {400, R"({"error":"audio_too_long"})", Kind::AudioTooLong},
        {400, R"({"error":"audio_bad"})", Kind::AudioBad},
        {400, R"({"error":"audio_provider"})", Kind::AudioBad},
        {400, R"({"error":"too_long"})", Kind::Server},
        {502, R"({"error":"provider","kind":"auth"})", Kind::Server},
        {409, R"({"error":"byok_key_rotated"})", Kind::Server},
        {302, "", Kind::Server},
        {0, R"({"text":"x"})", Kind::Server},
        {500, "", Kind::Server},
    };
    for (const Case& c : cases) {
        auto r = AskClient::parseHosted(c.status, c.body);
        EXPECT_EQ(kindOf(r), c.kind) << c.status << " " << c.body.constData();
    }
    // The text and the heard words are both trimmed at each end.
    auto a = std::get<AskClient::Hosted>(AskClient::parseHosted(200, R"({"text":" hi ","used":2,"limit":3,"heard":" q "})"));
    EXPECT_EQ(a.text, "hi");
    EXPECT_EQ(a.used, 2);
    EXPECT_EQ(a.limit, 3);
    EXPECT_EQ(a.heard, QString("q"));
    // Counts that are missing, not integers or too large read as 0.
    auto b = std::get<AskClient::Hosted>(AskClient::parseHosted(200, R"({"text":"x","used":1.5,"limit":1e300})"));
    EXPECT_EQ(b.used, 0);
    EXPECT_EQ(b.limit, 0);
    // A missing "heard" stays nullopt, which keeps it apart from a transcript that is present.
    EXPECT_FALSE(b.heard);
}

TEST(AskClientParse, OwnKeyReplies)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<Kind> kind;
    };
    // A success on this road must carry "byok" as the JSON value true. Without it, or with the
    // string "true", the reply is refused as Server even though it has a text. That mark is
    // checked before the text: an empty body is Server, while a marked reply without text is
    // Empty. 429 means Rate here and Limit on the hosted road. Provider failures are split by
    // their "kind", and "limit" or an unknown kind falls back to Server.
    const Case cases[] = {
        {200, R"({"text":" ok ","byok":true})", {}},
        {200, R"({"text":"ok"})", Kind::Server},
        {200, R"({"text":"ok","byok":"true"})", Kind::Server},
        {200, R"({"byok":true})", Kind::Empty},
        {200, R"({"text":"  ","byok":true})", Kind::Empty},
        {200, "", Kind::Server},
        {429, "", Kind::Rate},
        {503, R"({"error":"audio_unavailable"})", Kind::AudioUnavailable},
        {413, R"({"error":"audio_too_long"})", Kind::AudioTooLong},
        {400, R"({"error":"audio_provider"})", Kind::AudioBad},
        {400, R"({"error":"too_long"})", Kind::TooLong},
        {502, R"({"error":"provider","kind":"auth"})", Kind::Auth},
        {400, R"({"error":"provider","kind":"model"})", Kind::Model},
        {502, R"({"error":"provider","kind":"rate"})", Kind::Rate},
        {502, R"({"error":"provider","kind":"limit"})", Kind::Server},
        {502, R"({"error":"provider","kind":"bogus"})", Kind::Server},
        {502, R"({"error":"provider"})", Kind::Server},
        {400, R"({"text":"x","byok":true})", Kind::Server},
        {502, R"({"text":"x","byok":true})", Kind::Server},
        {409, R"({"error":"byok_key_rotated"})", Kind::Server},
        {404, R"({"text":"x","byok":true})", Kind::Server},
    };
    for (const Case& c : cases) {
        auto r = AskClient::parseByokAnswer(c.status, c.body);
        EXPECT_EQ(kindOf(r), c.kind) << c.status << " " << c.body.constData();
    }
    auto a = std::get<AskClient::Answer>(AskClient::parseByokAnswer(200, R"({"text":"a","byok":true,"heard":"\nh "})"));
    EXPECT_EQ(a.heard, QString("h"));
}

TEST(AskClientParse, AudioFailuresNeedTheirCode)
{
    // Status and code have to agree. 413 with "audio_bad" gives no audio failure, nor does 500
    // with "audio_unavailable", so the caller goes on to its general rules.
    EXPECT_FALSE(AskClient::audioFailure(503, std::nullopt));
    EXPECT_FALSE(AskClient::audioFailure(413, QString("audio_bad")));
    EXPECT_FALSE(AskClient::audioFailure(500, QString("audio_unavailable")));
    EXPECT_EQ(AskClient::audioFailure(413, QString("audio_too_long")), Kind::AudioTooLong);
}

TEST(AskClientParse, RelayKeys)
{
    // The base64 form of a 65-byte key: 21 groups of three bytes and two bytes over make 22 groups
    // of four characters, 88 in all, with one padding sign at the end. The cases below damage
    // exactly this text.
    const QString good = "BFFcPW6545a5BNP+yn9U/c0MwemXvzddylFa0KbDtANfRTa+OlDzGPv5pUdZAqIhUCvvDVfgjFOyzApW8X2fk1Q=";
    auto key = [&](const QJsonObject& o) { return kindOf(AskClient::parseServerKey(200, json(o))); };
    // "alg" may be missing, but when present it has to be the expected string; another name or a
    // number is refused.
    EXPECT_EQ(key({{"kid", "k"}, {"publicKey", good}}), std::nullopt);
    // The kid may be empty, but it has to be there and be a string: the cases below without one,
    // or with the number 7, are refused.
    EXPECT_EQ(key({{"kid", ""}, {"publicKey", good}, {"alg", AskByok::kAlgorithm}}), std::nullopt);
    EXPECT_EQ(key({{"kid", "k"}, {"publicKey", good}, {"alg", "other"}}), Kind::Server);
    EXPECT_EQ(key({{"kid", "k"}, {"publicKey", good}, {"alg", 1}}), Kind::Server);
    EXPECT_EQ(key({{"publicKey", good}}), Kind::Server);
    EXPECT_EQ(key({{"kid", 7}, {"publicKey", good}}), Kind::Server);
    // The line break is put in the middle of an otherwise good key. Qt's default base64 decoding
    // skips such characters and would accept it, so this case holds the parser to the strict form.
    EXPECT_EQ(key({{"kid", "k"}, {"publicKey", good.left(80) + "\n" + good.mid(80)}}), Kind::Server);
    EXPECT_EQ(key({{"kid", "k"}, {"publicKey", good.chopped(1)}}), Kind::Server);
    // A key is taken from status 200 alone, unlike an answer, which may also come with 201.
    EXPECT_EQ(kindOf(AskClient::parseServerKey(201, json({{"kid", "k"}, {"publicKey", good}}))), Kind::Server);
    EXPECT_EQ(kindOf(AskClient::parseServerKey(200, "[]")), Kind::Server);
    auto k = std::get<AskByok::ServerKey>(AskClient::parseServerKey(200, json({{"kid", "k1"}, {"publicKey", good}})));
    EXPECT_EQ(k.kid, "k1");
    EXPECT_EQ(k.publicKey.size(), 65);
}

TEST(AskClientParse, StrictBase64)
{
    EXPECT_EQ(AskClient::strictBase64("aGk="), QByteArray("hi"));
    // Empty text is valid and gives zero bytes; only a nullopt means refusal.
    EXPECT_EQ(AskClient::strictBase64(""), QByteArray());
    // The hard case is "aGl=". The letters k and l have the values 36 and 37 and differ only in
    // the lowest bit, which two decoded bytes do not use, so a lenient decoder reads both "aGk="
    // and "aGl=" as "hi". The other cases cover missing or surplus padding, white space, and the
    // URL-safe signs "-" and "_".
    for (const char* bad : {"aGk", "aG k=", "aGk=\n", "aGl=", "aGk==", "a===", "aG-_"})
        EXPECT_FALSE(AskClient::strictBase64(bad)) << bad;
}

TEST(AskClientParse, FirstLink)
{
    struct Case {
        const char* text;
        const char* url; // null: none
    };
    const Case cases[] = {
        {"see ftp://files.example.org/a then https://example.com/x.", "https://example.com/x"},
        {"HTTPS://Example.com/A?b=1, ok", "HTTPS://Example.com/A?b=1"},
        {"(http://a.example/p)", "http://a.example/p"},
        {"try www.example.com/page!", "http://www.example.com/page"},
        {"example.com alone is not a link", nullptr},
        {"mailto:me@example.com", nullptr},
        {"no links at all", nullptr},
        {"https:// broken", nullptr},
        {"이 글 봐 https://예시.kr/글 좀", "https://예시.kr/글"},
    };
    for (const Case& c : cases) {
        auto u = AskClient::firstURL(QString::fromUtf8(c.text));
        // The expected address goes through QUrl as well, so both sides are normalised alike, for
        // instance to a lower-case host. When no link was found, the empty string makes the
        // comparison fail.
        if (!c.url)
            EXPECT_FALSE(u) << c.text;
        else
            EXPECT_EQ(u ? u->toString() : QString(), QUrl(QString::fromUtf8(c.url)).toString()) << c.text;
    }
}

TEST(AskClientParse, ModelNames)
{
    EXPECT_TRUE(AskClient::isValidModel("gpt-4o-mini"));
    EXPECT_TRUE(AskClient::isValidModel("a.b_c-1"));
    // Eighty characters is the longest name allowed; the first case below, with 81, is one too
    // many.
    EXPECT_TRUE(AskClient::isValidModel(QString(80, 'm')));
    // The name ending in a line break deserves its own case: in a regular expression "$" also
    // matches just before a final line break, so a pattern relying on it would let the name
    // through.
    for (const QString& bad : {QString(81, 'm'), QString(), QString("gpt 4"), QString("models/x"),
                               QString("mödel"), QString("x\n")})
        EXPECT_FALSE(AskClient::isValidModel(bad)) << bad.toStdString();
}

TEST(AskClientRequests, BodiesAndAddresses)
{
    const QString ep = "https://relay.example/v1/ask";
    auto hosted = [&](const std::optional<QString>& ctx, const std::optional<QByteArray>& audio) {
        return bodyOf(std::get<AskClient::Request>(
            AskClient::hostedRequest(ep, "id1", "q", ctx, "ja", AnswerLength::Long, audio, 30)));
    };
    // The whole object is compared, so a field too many fails just like a missing one. An empty
    // context is left out of the body rather than sent as an empty string.
    const QJsonObject plain = hosted(QString(), std::nullopt);
    EXPECT_EQ(plain, (QJsonObject{{"install_id", "id1"}, {"question", "q"}, {"lang", "ja"}, {"length", "long"}}));
    EXPECT_EQ(hosted(QString("ctx"), std::nullopt)["context"], "ctx");
    EXPECT_EQ(hosted(std::nullopt, QByteArray("RIFF")), (QJsonObject{{"install_id", "id1"}, {"question", "q"},
        {"lang", "ja"}, {"length", "long"}, {"audio", QJsonObject{{"format", "wav"}, {"data", "UklGRg=="}}}}));

    const AskClient::Request req = std::get<AskClient::Request>(
        AskClient::hostedRequest(ep, "id1", "q", std::nullopt, "en", AnswerLength::Short, std::nullopt, 12.5));
    EXPECT_EQ(headerOf(req, "Content-Type"), QByteArray("application/json"));
    // Time-outs are given in seconds and may have a fraction: 12.5 becomes 12500 milliseconds.
    EXPECT_EQ(req.transferTimeoutMs, 12500);
    EXPECT_FALSE(headerOf(req, "Authorization"));
    EXPECT_EQ(req.method, Http::Method::Post); // redirects are never followed: Http's own rule

    const AskByok::Sealed s{"kid", "epk", "iv", "ct"};
    // Audio is passed in both modes on purpose, to show that the test mode itself drops it.
    auto byok = [&](bool test) {
        return bodyOf(std::get<AskClient::Request>(AskClient::byokRequest(
            ep, "id1", "ping", QString(), "en", "openai", "m", s, test, AnswerLength::Normal, QByteArray("RIFF"), 30)));
    };
    // The user's key appears only as the four sealed parts inside "byok", beside the provider and
    // the model. A test request adds "mode" and leaves the audio out.
    EXPECT_EQ(byok(true), (QJsonObject{{"install_id", "id1"}, {"question", "ping"}, {"lang", "en"},
        {"length", "normal"}, {"mode", "test"},
        {"byok", QJsonObject{{"provider", "openai"}, {"model", "m"}, {"kid", "kid"}, {"epk", "epk"},
                             {"iv", "iv"}, {"ct", "ct"}}}}));
    EXPECT_TRUE(byok(false).contains("audio"));
    EXPECT_FALSE(byok(false).contains("mode"));

    // Plain http only to this machine; anything else that is no https address is refused.
    struct Case {
        const char* endpoint;
        const char* key; // null: refused as server
    };
    const Case cases[] = {
        {"https://relay.example/v1/ask/", "https://relay.example/v1/ask/key"},
        {"http://127.0.0.1:8080/ask", "http://127.0.0.1:8080/ask/key"},
        {"http://[::1]/ask", "http://[::1]/ask/key"},
        {"http://localhost/ask", "http://localhost/ask/key"},
        {"http://relay.example/v1/ask", nullptr},
        {"http://10.0.0.1/v1/ask", nullptr},
        {"ftp://relay.example/ask", nullptr},
        {"relay.example/ask", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // Both builders get the same endpoint, because the address rule has to hold for the key
        // request as well as for the question.
        auto r = AskClient::keyRequest(c.endpoint);
        auto h = AskClient::hostedRequest(c.endpoint, "i", "q", std::nullopt, "en", AnswerLength::Normal,
                                          std::nullopt, 30);
        if (!c.key) {
            EXPECT_EQ(kindOf(r), Kind::Server) << c.endpoint;
            EXPECT_EQ(kindOf(h), Kind::Server) << c.endpoint;
        } else {
            // The assertion has to stop the test here, since std::get on a failure would throw.
            ASSERT_FALSE(kindOf(r)) << c.endpoint;
            EXPECT_EQ(std::get<AskClient::Request>(r).url, QUrl(c.key));
            EXPECT_EQ(std::get<AskClient::Request>(r).method, Http::Method::Get);
            // The key request takes no time-out from its caller; it uses ten seconds of its own.
            EXPECT_EQ(std::get<AskClient::Request>(r).transferTimeoutMs, 10000);
        }
    }
}

// Runs whole client calls against a relay that is started for each test. The relay address is a
// setting shared by the whole process, so SetUp points it at this relay and TearDown clears it
// again. The network client and the key cache belong to the fixture: within one test, own-key
// calls share a fetched key, and the next test starts without one.
class AskClientRelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no call is made without a
        // relay to answer it.
        ASSERT_GT(relay.port(), 0) << "the relay did not start";
        AskClient::setRelay(AskClient::Relay{relay.endpoint(), 5, 7});
    }
    void TearDown() override { AskClient::setRelay(std::nullopt); }

    Result<AskClient::Hosted> hosted(const QString& q = "what?", std::optional<QByteArray> audio = std::nullopt,
                                     AskCall* call = nullptr)
    {
        return await<AskClient::Hosted>([&](auto done) {
            AskClient::askHosted(q, QString(), "install-1", "en", AnswerLength::Normal, audio, net, call, done);
        });
    }
    // Every call uses the fixture's cache, so only the first own-key call of a test fetches a key,
    // unless the test clears the cache or the key is rotated.
    Result<AskClient::Answer> byok(const QString& model = "gpt-4o-mini", bool test = false,
                                   std::optional<QByteArray> audio = std::nullopt, AskCall* call = nullptr)
    {
        return await<AskClient::Answer>([&](auto done) {
            AskClient::askByok(test ? "ping" : "what?", std::nullopt, "install-1", "en", "openai", model, apiKey,
                               test, AnswerLength::Normal, audio, net, cache, call, done);
        });
    }
    void expectCleanBodies()
    {
        // The relay notes what it finds wrong with each body and tries to open the sealed block.
        // Getting the exact API key back shows that sealing worked from end to end, and the
        // relay's own error text is printed when it did not.
        for (const auto& r : relay.requests("POST")) {
            EXPECT_EQ(r["problems"].toArray(), QJsonArray()) << QJsonDocument(r).toJson().constData();
            if (r["body"].toObject().contains("byok")) {
                EXPECT_EQ(r["opened"].toString(), apiKey) << r["openError"].toString().toStdString();
            }
        }
    }

    RelayServer relay;
    Http::Client net;
    AskByok::Cache cache;
    const QString apiKey = "sk-live-abcdefghijklmnopqrstuvwxyz012345";
};

TEST_F(AskClientRelayTest, StatusMatrixOfBothRoads)
{
    struct Row {
        int status;
        QJsonValue body;
        std::optional<Kind> hosted; // none: an answer
        std::optional<Kind> byok;
    };
    // Each row gives one reply and what the two roads make of it. The 302 row carries a body that
    // would be a valid answer, which shows that a redirect is neither followed nor read as a
    // success.
    const Row rows[] = {
        {200, QJsonObject{{"text", "hi"}, {"used", 1}, {"limit", 3}, {"byok", true}}, {}, {}},
        {200, QJsonObject{{"text", "hi"}}, {}, Kind::Server},
        {200, QJsonObject{{"text", " "}, {"byok", true}}, Kind::Empty, Kind::Empty},
        {429, QJsonObject{}, Kind::Limit, Kind::Rate},
        {503, QJsonObject{{"error", "audio_unavailable"}}, Kind::AudioUnavailable, Kind::AudioUnavailable},
        {413, QJsonObject{{"error", "audio_too_long"}}, Kind::AudioTooLong, Kind::AudioTooLong},
        {400, QJsonObject{{"error", "audio_bad"}}, Kind::AudioBad, Kind::AudioBad},
        {400, QJsonObject{{"error", "too_long"}}, Kind::Server, Kind::TooLong},
        {502, QJsonObject{{"error", "provider"}, {"kind", "auth"}}, Kind::Server, Kind::Auth},
        {502, QJsonObject{{"error", "provider"}, {"kind", "limit"}}, Kind::Server, Kind::Server},
        {409, QJsonObject{{"error", "other"}}, Kind::Server, Kind::Server},
        {500, QJsonValue("<html>oops</html>"), Kind::Server, Kind::Server},
        {302, QJsonObject{{"text", "hi"}, {"byok", true}}, Kind::Server, Kind::Server},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(relay.answer(row.status, row.body));
        EXPECT_EQ(kindOf(hosted()), row.hosted) << "hosted " << row.status;
        // A queued reply serves one request, so it is queued again for the second road.
        ASSERT_TRUE(relay.answer(row.status, row.body));
        EXPECT_EQ(kindOf(byok()), row.byok) << "own key " << row.status;
    }
    // Thirteen own-key calls ran through the same cache. The 409 row does not add a key request
    // either, because its code is not the one that announces a rotation.
    EXPECT_EQ(relay.requests("GET").size(), 1); // the key, once for all
    expectCleanBodies();
}

TEST_F(AskClientRelayTest, AnswersCarryTheirFieldsAndBodiesKeepTheRules)
{
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", " hi "}, {"used", 2}, {"limit", 3}, {"heard", " hm "}}));
    // The question is empty and only audio is given; the body must still carry "question" as an
    // empty string, as checked below.
    auto h = std::get<AskClient::Hosted>(hosted(QString(), QByteArray("RIFFdata")));
    EXPECT_EQ(h.text, "hi");
    EXPECT_EQ(h.used, 2);
    EXPECT_EQ(h.heard, QString("hm"));
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "pong"}, {"byok", true}}));
    // Audio is handed to a test call, which has to drop it before sending.
    EXPECT_EQ(std::get<AskClient::Answer>(byok("gpt-4o-mini", true, QByteArray("RIFF"))).text, "pong");
    const auto posts = relay.requests("POST");
    // The count is asserted before indexing. Requests are listed in the order they arrived: the
    // hosted question first, the own-key test second.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0]["body"].toObject()["question"], "");
    EXPECT_TRUE(posts[0]["body"].toObject().contains("audio"));
    EXPECT_FALSE(posts[0]["body"].toObject().contains("context"));
    EXPECT_FALSE(posts[1]["body"].toObject().contains("audio")); // a test never carries audio
    EXPECT_EQ(posts[1]["body"].toObject()["mode"], "test");
    expectCleanBodies();
}

TEST_F(AskClientRelayTest, RotationRenewsTheKeyOnce)
{
    // This code on a 409 makes the client drop its key, fetch the new one, seal again and resend.
    // The last argument of answer() makes the relay change its key along with the reply.
    const QJsonObject rotated{{"error", "byok_key_rotated"}};
    // Rotated once: the new key is fetched and the resend answers.
    ASSERT_TRUE(relay.answer(409, rotated, 0, false, true));
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "after"}, {"byok", true}}));
    EXPECT_EQ(std::get<AskClient::Answer>(byok()).text, "after");
    auto posts = relay.requests("POST");
    ASSERT_EQ(posts.size(), 2);
    // One key request comes before the first question and one after the rotation.
    EXPECT_EQ(relay.requests("GET").size(), 2);
    const auto b0 = posts[0]["body"].toObject()["byok"].toObject();
    const auto b1 = posts[1]["body"].toObject()["byok"].toObject();
    // The kid shows that the new key was used. The other two values must differ as well, which
    // shows that the API key was sealed afresh instead of part of the old block being reused.
    EXPECT_NE(b0["kid"], b1["kid"]);
    EXPECT_NE(b0["epk"], b1["epk"]);
    EXPECT_NE(b0["iv"], b1["iv"]);
    expectCleanBodies();

    // Rotated twice in a row: two questions, two key requests, then server.
    relay.forget();
    // Clearing the cache makes the next call start with a key request. The expected order is key,
    // question, 409, key, question, 409, which gives the two of each counted below. With the key
    // still cached there would be only one key request.
    cache.clear();
    ASSERT_TRUE(relay.answer(409, rotated, 0, false, true));
    ASSERT_TRUE(relay.answer(409, rotated, 0, false, true));
    // The renewal happens once per call, so a relay that keeps rotating cannot hold the client in
    // a loop.
    EXPECT_EQ(kindOf(byok()), Kind::Server);
    EXPECT_EQ(relay.requests("POST").size(), 2);
    EXPECT_EQ(relay.requests("GET").size(), 2);
}

TEST_F(AskClientRelayTest, KeyEndpointFaults)
{
    struct Case {
        const char* fault;
        std::optional<Kind> kind;
    };
    // Only a missing "alg" is tolerated. Every other fault, from a wrong length to a point off the
    // curve, ends as Server, and the caller is not told which it was.
    const Case cases[] = {
        {"noalg", {}}, {"otheralg", Kind::Server}, {"short", Kind::Server}, {"long", Kind::Server},
        {"whitespace", Kind::Server}, {"nopad", Kind::Server}, {"offcurve", Kind::Server},
        {"hybrid", Kind::Server}, {"status500", Kind::Server}, {"notjson", Kind::Server}, {"nokid", Kind::Server},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(relay.keyFault(c.fault));
        // Each fault gets its own empty cache. With a shared one, the key accepted in the first
        // case would be returned for all the others without asking the relay.
        AskByok::Cache fresh;
        auto r = await<AskByok::ServerKey>([&](auto done) { fresh.get(relay.endpoint(), net, nullptr, done); });
        EXPECT_EQ(kindOf(r), c.kind) << c.fault;
        // A key that was refused must not stay in the cache, or the next call would use it
        // unchecked.
        EXPECT_EQ(fresh.key().has_value(), !c.kind.has_value()) << c.fault;
    }
    // A refused key never lets a question go out.
    ASSERT_TRUE(relay.keyFault("offcurve"));
    // Drops the requests recorded by the loop, so the check below sees only those of this last
    // call. The fixture's cache is still empty here, because the loop used caches of its own; the
    // call therefore has to fetch the faulty key.
    relay.forget();
    EXPECT_EQ(kindOf(byok()), Kind::Server);
    EXPECT_TRUE(relay.requests("POST").isEmpty());
}

TEST_F(AskClientRelayTest, CacheFetchesOnceUntilCleared)
{
    // Three calls in a row lead to one request; the later two are answered from the cache.
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(kindOf(await<AskByok::ServerKey>([&](auto d) { cache.get(relay.endpoint(), net, nullptr, d); })));
    EXPECT_EQ(relay.requests("GET").size(), 1);
    cache.clear();
    ASSERT_FALSE(kindOf(await<AskByok::ServerKey>([&](auto d) { cache.get(relay.endpoint(), net, nullptr, d); })));
    EXPECT_EQ(relay.requests("GET").size(), 2);
}

TEST_F(AskClientRelayTest, BadModelSendsNothing)
{
    // The model name is checked before the key is fetched, so not even a key request leaves. The
    // cases are one character too many, a space, a slash and an empty name.
    for (const QString& m : {QString(81, 'x'), QString("a b"), QString("a/b"), QString()})
        EXPECT_EQ(kindOf(byok(m)), Kind::Model);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(AskClientRelayTest, TransportFailuresAreNetwork)
{
    // A connection closed before any reply. Qt's HTTP layer itself sends the
    // request again on a new connection, at most twice, before it gives up.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(relay.answer(200, QJsonObject{}, 0, true));
    EXPECT_EQ(kindOf(hosted()), Kind::Network);
    EXPECT_LE(relay.requests("POST").size(), 3);
    std::cerr << "closed connection: " << relay.requests("POST").size() << " POSTs\n";
    // Qt may have sent fewer than three requests. Replies still queued would then be given to the
    // next case, so they are removed.
    ASSERT_TRUE(relay.command({{"clear", true}}));

    // No reply within the time-out.
    AskClient::setRelay(AskClient::Relay{relay.endpoint(), 0.3, 0.3});
    // The reply is held back for 1500 ms, five times the time-out of 0.3 s set above.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "late"}}, 1500));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(kindOf(hosted()), Kind::Network);
    // Ending before 1400 ms shows that the time-out ended the call and not the late reply.
    EXPECT_LT(t.elapsed(), 1400);

    // Nobody listening.
    AskClient::setRelay(AskClient::Relay{"http://127.0.0.1:1/v1/ask", 5, 5});
    EXPECT_EQ(kindOf(hosted()), Kind::Network);
}

TEST_F(AskClientRelayTest, WithoutTheNetworkModuleQuestionsFailAsNetwork)
{
    NoNetModule noModule; // before `net` sends its first request
    EXPECT_EQ(kindOf(hosted()), Kind::Network);
    // This road fails at its key request already, so no question is sealed or sent.
    EXPECT_EQ(kindOf(byok()), Kind::Network);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(AskClientRelayTest, CancelEndsAsNetworkAtOnce)
{
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "late"}}, 1500));
    AskCall call;
    // The call object is the timer's context, so the lambda does not run if the call is gone by
    // then.
    QTimer::singleShot(200, &call, [&] { call.cancel(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(kindOf(hosted("q", std::nullopt, &call)), Kind::Network);
    // Cancelled at 200 ms with the reply due at 1500 ms: a time below 1200 ms shows that the
    // cancel itself ended the call. It is reported as Network, the same as a lost connection.
    EXPECT_LT(t.elapsed(), 1200);
    EXPECT_TRUE(call.isCancelled());
}

TEST_F(AskClientRelayTest, OversizedRepliesAreRefused)
{
    // The text alone is as long as the cap, so the JSON around it pushes the reply over. It is
    // refused as Server although its status is 200 and its text is readable.
    const QString big(int(AskClient::kMaxReplyBytes), QChar(u'a'));
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", big}}));
    EXPECT_EQ(kindOf(hosted()), Kind::Server);
    // Just under the cap still answers.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", QString(1000, QChar(u'a'))}}));
    EXPECT_FALSE(kindOf(hosted()));
}
