#include "ask/AskSettings.h"
#include "ask/KeyStore.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/fake/FakeSecretStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class AskSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto s = std::make_unique<FakeSecretStore>();
        keys = s.get();
        Platform::setSecretStore(std::move(s));
    }
    void TearDown() override { Platform::setSecretStore(nullptr); }

    Defaults& defaults()
    {
        if (!d)
            d = std::make_unique<Defaults>(dir.filePath("defaults.json"));
        return *d;
    }
    AskSettings& settings()
    {
        if (!s)
            s = std::make_unique<AskSettings>(defaults());
        return *s;
    }
    QString current(const QString& id) const { return keys->items.value({KeyStore::currentService(), id}); }
    bool hasOlder(const QString& id) const { return keys->items.contains({KeyStore::olderService(), id}); }

    QTemporaryDir dir;
    std::unique_ptr<Defaults> d;
    std::unique_ptr<AskSettings> s;
    FakeSecretStore* keys = nullptr;
    const QString firstDefault = QString::fromStdString(SharedConfig::ask().providers.front().defaultModel);
};

TEST_F(AskSettingsTest, FirstLaunchAndStoredChoices)
{
    EXPECT_EQ(settings().provider(), "hosted");
    EXPECT_EQ(settings().length(), AnswerLength::Normal);
    EXPECT_TRUE(settings().hasKey());
    EXPECT_EQ(keys->reads, 0); // "hosted" never asks the keyring

    settings().setProvider("anthropic");
    settings().setLength(AnswerLength::Long);
    EXPECT_EQ(defaults().stringValue("askProvider"), QString("anthropic"));
    EXPECT_EQ(defaults().stringValue("askLength"), QString("long"));

    // A stored length that names no case reads as normal and stays until assigned.
    s.reset();
    defaults().setString("askLength", "medium");
    EXPECT_EQ(settings().provider(), "anthropic");
    EXPECT_EQ(settings().length(), AnswerLength::Normal);
    EXPECT_EQ(defaults().stringValue("askLength"), QString("medium"));
    s.reset();
    defaults().setInt("askLength", 3);
    defaults().setInt("askProvider", 3);
    EXPECT_EQ(settings().length(), AnswerLength::Normal);
    EXPECT_EQ(settings().provider(), "hosted");
}

TEST_F(AskSettingsTest, ModelsTrimFallBackAndCountRevisions)
{
    QSignalSpy revisions(&settings(), &AskSettings::revisionChanged);
    settings().setModel("  gpt-4.1\t", "openai");
    EXPECT_EQ(defaults().stringValue("askModel.openai"), QString("gpt-4.1"));
    EXPECT_EQ(settings().model("openai"), "gpt-4.1");
    settings().setModel(" \t ", "openai");
    EXPECT_FALSE(defaults().hasStoredValue("askModel.openai"));
    settings().setModel("gpt-4.1", "openai");
    settings().setModel(" gpt-4o-mini ", "openai"); // the default model
    EXPECT_FALSE(defaults().hasStoredValue("askModel.openai"));
    settings().setModel("gpt-4o-mini", "openai"); // nothing changes, still counted
    EXPECT_EQ(settings().revision(), 5);
    EXPECT_EQ(revisions.count(), 5);

    defaults().setString("askModel.gemini", "   ");
    EXPECT_EQ(settings().model("gemini"), "gemini-1.5-flash");

    // A provider the configuration does not list: the first provider stands in.
    settings().setProvider("retired");
    EXPECT_EQ(QString::fromStdString(settings().config().id), "openai");
    EXPECT_EQ(settings().model("retired"), firstDefault);
    defaults().setString("askModel.retired", "old-1");
    EXPECT_EQ(settings().model("retired"), "old-1");
    settings().setProvider("gemini");
    EXPECT_EQ(QString::fromStdString(settings().config().id), "gemini");
}

TEST_F(AskSettingsTest, SavingAndClearingKeys)
{
    EXPECT_FALSE(settings().hasKey("openai"));
    EXPECT_TRUE(settings().saveKey("  sk-one \n", "openai"));
    EXPECT_EQ(current("openai"), "sk-one");
    EXPECT_TRUE(settings().hasKey("openai"));
    EXPECT_EQ(settings().key("openai"), QString("sk-one"));
    EXPECT_EQ(settings().revision(), 1);

    // Clearing removes every copy, the older identifier's too.
    keys->items[{KeyStore::olderService(), "openai"}] = "sk-old";
    EXPECT_TRUE(settings().saveKey(" \n\t", "openai"));
    EXPECT_FALSE(settings().hasKey("openai"));
    EXPECT_FALSE(hasOlder("openai"));
    EXPECT_EQ(settings().key("openai"), std::nullopt);
    EXPECT_EQ(settings().revision(), 2);
}

TEST_F(AskSettingsTest, AFailedSaveIsReportedAndNotCachedAsPresent)
{
    keys->failWrites = true;
    EXPECT_FALSE(settings().saveKey("sk-new", "anthropic"));
    EXPECT_EQ(settings().revision(), 1);
    const int readsBefore = keys->reads;
    EXPECT_FALSE(settings().hasKey("anthropic")); // asks the keyring again
    EXPECT_GT(keys->reads, readsBefore);

    keys->failWrites = false;
    keys->failRemoves = true;
    keys->items[{KeyStore::currentService(), "anthropic"}] = "sk-kept";
    EXPECT_FALSE(settings().saveKey("", "anthropic"));
    EXPECT_TRUE(settings().hasKey("anthropic")); // still there, and said so
}

TEST_F(AskSettingsTest, OlderItemsMoveOnFirstRead)
{
    keys->items[{KeyStore::olderService(), "gemini"}] = "sk-legacy";
    EXPECT_TRUE(settings().hasKey("gemini"));
    EXPECT_TRUE(hasOlder("gemini")); // only a read moves it

    // A failed move keeps the older item and still answers with the key.
    keys->failWrites = true;
    EXPECT_EQ(settings().key("gemini"), QString("sk-legacy"));
    EXPECT_TRUE(hasOlder("gemini"));

    keys->failWrites = false;
    EXPECT_EQ(settings().key("gemini"), QString("sk-legacy"));
    EXPECT_EQ(current("gemini"), "sk-legacy");
    EXPECT_FALSE(hasOlder("gemini"));
    const int writes = keys->writes;
    EXPECT_EQ(settings().key("gemini"), QString("sk-legacy"));
    EXPECT_EQ(keys->writes, writes); // found under the current service now
}

TEST_F(AskSettingsTest, PresenceIsCachedUntilTheNextSave)
{
    EXPECT_FALSE(settings().hasKey("openai"));
    keys->items[{KeyStore::currentService(), "openai"}] = "outside";
    EXPECT_FALSE(settings().hasKey("openai")); // learnt once; outside changes show next launch
    settings().setProvider("openai");
    settings().saveKey("sk", "openai");
    EXPECT_TRUE(settings().hasKey());
}

// The hosted plan's texts name the daily allowance; the shipped number must agree.
TEST(AskShippedConfig, FreeQuestionsMatchTheTexts)
{
    const QString n = QString::number(SharedConfig::ask().hosted.freePerDay);
    for (Lang lang : {Lang::en, Lang::ko, Lang::ja}) {
        const QString status = L10n::text("ask.status.hosted", lang).value_or(QString());
        EXPECT_TRUE(status.contains(n)) << status.toStdString();
    }
    EXPECT_TRUE(L10n::text("ask.settings.hostedNote", Lang::en).value_or(QString()).contains("up to " + n + " free"));
}
