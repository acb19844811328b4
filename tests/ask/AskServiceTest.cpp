#include "ask/AskService.h"
#include "ask/AskSettings.h"
#include "ask/KeyStore.h"
#include "cat/CatStore.h"
#include "config/L10n.h"
#include "platform/Defaults.h"
#include "platform/fake/FakeSecretStore.h"
#include "tests/ask/RelayServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using Kind = AskFailure::Kind;
using State = AskService::State;

namespace {

// The shared objects of one test process: defaults in a temporary folder.
class SharedHome : public ::testing::Environment {
public:
    void SetUp() override { Defaults::resetShared(dir.filePath("defaults.json")); }
    QTemporaryDir dir;
};
const auto* home = ::testing::AddGlobalTestEnvironment(new SharedHome);

} // namespace

class AskServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(relay.port(), 0) << "the relay did not start";
        AskClient::setRelay(AskClient::Relay{relay.endpoint(), 5, 5});
        auto s = std::make_unique<FakeSecretStore>();
        keys = s.get();
        Platform::setSecretStore(std::move(s));
        AskByok::Cache::shared().clear();
        service.cancelTask();
        service.setState(State::idle());
        service.setHeard(std::nullopt);
        AskSettings::shared().setProvider("hosted");
    }
    void TearDown() override
    {
        service.cancelTask();
        testsupport::waitUntil([&] { return !service.task(); }, 3000);
        AskClient::setRelay(std::nullopt);
        Platform::setSecretStore(nullptr);
    }

    void storeKey(const QString& id, const QString& key) { keys->items[{KeyStore::currentService(), id}] = key; }
    bool settle(int ms = 10000)
    {
        return testsupport::waitUntil([&] { return !service.state().isLoading() && !service.task(); }, ms);
    }
    QJsonObject lastBody() const
    {
        const auto posts = relay.requests("POST");
        return posts.isEmpty() ? QJsonObject() : posts.back()["body"].toObject();
    }

    RelayServer relay;
    AskService& service = AskService::shared();
    FakeSecretStore* keys = nullptr;
};

TEST_F(AskServiceTest, SendGatesTheQuestion)
{
    // Blank questions do nothing; the limit is four times maxQuestionChars (500).
    service.send(" \n\t ", std::nullopt);
    EXPECT_EQ(service.state(), State::idle());
    service.send(QString(2001, QChar(u'x')), std::nullopt);
    EXPECT_EQ(service.state(), State::failed({Kind::TooLong}));
    // Characters are what the user sees: 2000 accented letters made of two code points each.
    QString accented;
    for (int i = 0; i < 2000; ++i)
        accented += QStringLiteral("e\u0301");
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "ok"}}, 300));
    service.send("  " + accented + "\n", std::nullopt);
    EXPECT_EQ(service.state(), State::loading());
    service.send("again", std::nullopt); // ignored while loading
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.state(), State::answer("ok"));
    ASSERT_EQ(relay.requests("POST").size(), 1);
    EXPECT_EQ(lastBody()["question"].toString(), accented);
}

TEST_F(AskServiceTest, RoadsAndKeys)
{
    // Hosted needs no key.
    service.send("hi", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(lastBody().contains("byok"));

    // A provider without a key fails before anything is sent.
    relay.forget();
    AskSettings::shared().setProvider("anthropic");
    service.send("hi", std::nullopt);
    EXPECT_EQ(service.state(), State::failed({Kind::NoKey}));
    EXPECT_TRUE(relay.requests().isEmpty());

    // With a key the question goes sealed, and the relay opens that very key.
    storeKey("anthropic", "sk-ant-123");
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "sealed"}, {"byok", true}}));
    service.send("hi", QString("ctx"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.state(), State::answer("sealed"));
    const auto post = relay.requests("POST").back();
    EXPECT_EQ(post["opened"].toString(), "sk-ant-123");
    EXPECT_EQ(post["body"].toObject()["byok"].toObject()["model"], "claude-3-5-haiku-latest");
    EXPECT_EQ(post["problems"].toArray(), QJsonArray());

    // A voice question goes hosted when the provider cannot take voice, key or not.
    relay.forget();
    service.perform(QString(), QString("voice ctx"), QByteArray("RIFFwav"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(lastBody().contains("byok"));
    EXPECT_EQ(lastBody()["question"], "");
    EXPECT_TRUE(lastBody().contains("audio"));

    // ... and with its own key when it can.
    AskSettings::shared().setProvider("openai");
    storeKey("openai", "sk-oai");
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "v"}, {"byok", true}, {"heard", " said "}}));
    service.perform(QString(), std::nullopt, QByteArray("RIFFwav"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(lastBody().contains("byok"));
    EXPECT_TRUE(lastBody().contains("audio"));
    EXPECT_EQ(service.heard(), QString("said"));
}

TEST_F(AskServiceTest, AnswersPublishInOrderAndCount)
{
    const qint64 talks = CatStore::shared().talks();
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "a"}, {"used", 7}, {"limit", 5}, {"heard", "h"}}));
    std::vector<std::string> order;
    auto note = [&](const char* what) { return [&order, what] { order.push_back(what); }; };
    QObject ctx;
    QObject::connect(&service, &AskService::remainingChanged, &ctx, note("remaining"));
    QObject::connect(&service, &AskService::heardChanged, &ctx, note("heard"));
    QObject::connect(&service, &AskService::stateChanged, &ctx, note("state"));
    QObject::connect(&CatStore::shared(), &CatStore::talksChanged, &ctx, note("talks"));
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.remaining(), 0);
    EXPECT_EQ(service.heard(), QString("h"));
    EXPECT_EQ(CatStore::shared().talks(), talks + 1);
    EXPECT_EQ(order, (std::vector<std::string>{"state", "heard", "remaining", "heard", "state", "talks"}));

    // An own-key answer leaves remaining alone; a hosted limit sets it to 0.
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "b"}, {"used", 1}, {"limit", 3}}));
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.remaining(), 2);
    AskSettings::shared().setProvider("gemini");
    storeKey("gemini", "sk-g");
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.remaining(), 2);
    AskSettings::shared().setProvider("hosted");
    ASSERT_TRUE(relay.answer(429, QJsonObject{}));
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.state(), State::failed({Kind::Limit}));
    EXPECT_EQ(service.remaining(), 0);
    EXPECT_EQ(CatStore::shared().talks(), talks + 3);
}

TEST_F(AskServiceTest, RemainingNeverOverflows)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max(), min = std::numeric_limits<qint64>::min();
    const std::tuple<qint64, qint64, qint64> cases[] = {
        {1, 3, 2}, {7, 5, 0}, {min, max, max}, {-1, max, max}, {max, min, 0}, {0, min, 0}, {min, 0, max},
    };
    for (auto [used, limit, want] : cases)
        EXPECT_EQ(AskService::remainingFrom(used, limit), want) << used << " " << limit;
}

TEST_F(AskServiceTest, ReadingLinkAndContextBound)
{
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "x"}}, 300));
    service.send("what is https://example.com/page about?", std::nullopt);
    EXPECT_TRUE(service.readingLink());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(service.readingLink());

    // With context there is no link reading; the context is cut to maxContextChars (4000).
    bool everOn = false;
    QObject ctx;
    QObject::connect(&service, &AskService::readingLinkChanged, &ctx, [&] { everOn |= service.readingLink(); });
    service.send("what is https://example.com/page about?", QString(5000, QChar(u'c')));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(everOn);
    EXPECT_EQ(lastBody()["context"].toString().size(), 4000);
    // An empty context is not sent at all.
    service.send("q", QString());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(lastBody().contains("context"));
    EXPECT_EQ(relay.requests("POST").back()["problems"].toArray(), QJsonArray());
}

TEST_F(AskServiceTest, CancelledQuestionPublishesNothing)
{
    const qint64 talks = CatStore::shared().talks();
    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "too late"}}, 800));
    service.send("see https://example.com", std::nullopt);
    ASSERT_TRUE(relay.requests("POST").size() == 1 || testsupport::waitUntil([&] {
        return relay.requests("POST").size() == 1;
    }));
    QSignalSpy states(&service, &AskService::stateChanged);
    // What the panel does when it closes.
    service.cancelTask();
    service.setState(State::idle());
    service.setHeard(std::nullopt);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !service.task(); }, 3000));
    testsupport::waitUntil([] { return false; }, 1200); // past the relay's answer
    EXPECT_EQ(service.state(), State::idle());
    EXPECT_EQ(states.count(), 1); // only the panel's own idle
    EXPECT_FALSE(service.readingLink());
    EXPECT_EQ(CatStore::shared().talks(), talks);

    // A closed connection is a network failure.
    relay.command({{"clear", true}});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(relay.answer(200, QJsonObject{}, 0, true));
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(service.state(), State::failed({Kind::Network}));
    relay.command({{"clear", true}});
}

namespace {
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    logged << msg;
}
} // namespace

TEST_F(AskServiceTest, KeysNeverReachTheLogOrAnErrorText)
{
    logged.clear();
    const QtMessageHandler old = qInstallMessageHandler(keepMessage);
    AskSettings::shared().setProvider("openai");
    const QString secret = "sk-secret-7c1d9e4f";
    storeKey("openai", secret);
    ASSERT_TRUE(relay.answer(502, QJsonObject{{"error", "provider"}, {"kind", "auth"}}));
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(relay.keyFault("offcurve"));
    AskByok::Cache::shared().clear();
    service.send("q", std::nullopt);
    ASSERT_TRUE(settle());
    std::optional<QString> text;
    AskService::test("openai", "gpt-4o-mini", secret, [&](QString t) { text = t; });
    testsupport::waitUntil([&] { return text.has_value(); });
    qInstallMessageHandler(old);
    ASSERT_TRUE(relay.keyFault(""));
    EXPECT_EQ(text, L10n::t("ask.err.server"));
    EXPECT_FALSE(text->contains(secret));
    for (const QString& m : logged)
        EXPECT_FALSE(m.contains(secret)) << m.toStdString();
}

TEST_F(AskServiceTest, OwnKeyTest)
{
    auto run = [](const QString& model, const QString& key) {
        std::optional<QString> text;
        AskService::test("openai", model, key, [&](QString t) { text = t; });
        testsupport::waitUntil([&] { return text.has_value(); }, 10000);
        return text.value_or("(no answer)");
    };
    service.setState(State::answer("kept"));
    EXPECT_EQ(run("bad model", "sk"), L10n::t("ask.err.model"));
    EXPECT_TRUE(relay.requests().isEmpty());

    ASSERT_TRUE(relay.answer(200, QJsonObject{{"text", "anything"}, {"byok", true}}));
    EXPECT_EQ(run("gpt-4o-mini", "sk-test-key"), L10n::t("ask.test.ok"));
    const auto post = relay.requests("POST").back();
    EXPECT_EQ(post["body"].toObject()["mode"], "test");
    EXPECT_EQ(post["body"].toObject()["question"], "ping");
    EXPECT_EQ(post["opened"].toString(), "sk-test-key");
    EXPECT_EQ(post["problems"].toArray(), QJsonArray());

    ASSERT_TRUE(relay.answer(502, QJsonObject{{"error", "provider"}, {"kind", "auth"}}));
    EXPECT_EQ(run("gpt-4o-mini", "sk-wrong"), L10n::t("ask.err.auth"));
    EXPECT_EQ(service.state(), State::answer("kept")); // the test publishes nothing
}

// A figure, not a check: run by bench/ask-figures.sh.
TEST_F(AskServiceTest, FigureSendToAnswer)
{
    if (!qEnvironmentVariableIsSet("MEWDRIFT_FIGURES"))
        GTEST_SKIP() << "a figure for bench/ask-figures.sh";
    // Timed from send to the published answer, inside the signal, so the test's
    // own polling does not count.
    QElapsedTimer t;
    std::vector<double> times;
    QObject ctx;
    QObject::connect(&service, &AskService::stateChanged, &ctx, [&] {
        if (service.state().kind == State::Kind::Answer)
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    });
    auto measure = [&](const char* what) {
        times.clear();
        for (int i = 0; i < 21; ++i) {
            t.start();
            service.send("q", std::nullopt);
            ASSERT_TRUE(settle());
        }
        times.erase(times.begin()); // the first one opens the connection
        std::sort(times.begin(), times.end());
        std::cerr << "send to published answer (" << what << "): median " << times[times.size() / 2] << " ms, max "
                  << times.back() << " ms\n";
    };
    measure("hosted, loopback relay");
    AskSettings::shared().setProvider("openai");
    storeKey("openai", "sk-oai");
    measure("own key, relay key cached");
}
