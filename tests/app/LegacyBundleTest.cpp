// The one-time copy of the older id's settings.
#include "app/LegacyBundle.h"
#include "platform/Defaults.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test works in its own temporary folder. `store` opens a file there by name, so asking for
// the same name twice reads back what an earlier object saved.
class LegacyBundleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::unique_ptr<Defaults> store(const char* name) { return std::make_unique<Defaults>(dir.filePath(name)); }
    QTemporaryDir dir;
};

TEST_F(LegacyBundleTest, CopiesMissingKeysOnceKeepingTypesAndCurrentValues)
{
    auto older = store("older.json");
    older->setString("language", "ko");
    older->setInt("lives", 3);
    older->setBool("telemetryEnabled", false);
    older->setStringArray("furniturePlaced", {"bed", "bowl"});
    // The explicit length matters: without it the array would end at the leading zero byte and
    // hold nothing.
    older->setData("blob", QByteArray("\x00\x01", 2));
    older->setString("name", "Old name");
    auto current = store("current.json");
    current->setString("name", "New name");

    // Six older keys exist and `name` is already present in the current store, so five are copied.
    // The migrated flag is written too but is not part of the count.
    EXPECT_EQ(LegacyBundle::migrateDefaults(older.get(), *current), 5);
    EXPECT_EQ(current->stringValue("name"), "New name"); // present in both: ours wins
    EXPECT_EQ(current->stringValue("language"), "ko");
    EXPECT_EQ(current->intValue("lives"), 3);
    EXPECT_EQ(current->boolValue("telemetryEnabled"), false);
    EXPECT_EQ(current->stringArrayValue("furniturePlaced"), QStringList({"bed", "bowl"}));
    EXPECT_EQ(current->dataValue("blob"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(current->boolValue(LegacyBundle::migratedKey), true);

    // Later launches copy nothing, even after the older values changed.
    older->setString("language", "ja");
    older->setInt("extra", 1);
    // With `language` gone and `extra` new, a second copy would have two missing keys to fill.
    // Zero shows that the flag decides, not a comparison of the keys.
    current->remove("language");
    EXPECT_EQ(LegacyBundle::migrateDefaults(older.get(), *current), 0);
    EXPECT_FALSE(current->hasStoredValue("language"));
    EXPECT_FALSE(current->hasStoredValue("extra"));
}

TEST_F(LegacyBundleTest, WithoutOlderSettingsTheFlagIsStillWrittenToTheFile)
{
    {
        auto current = store("current.json");
        EXPECT_EQ(LegacyBundle::migrateDefaults(nullptr, *current), 0);
    }
    // It reached the file at once, not only at quit.
    auto reopened = store("current.json");
    EXPECT_EQ(reopened->boolValue(LegacyBundle::migratedKey), true);
    auto older = store("older.json");
    older->setString("language", "ko");
    EXPECT_EQ(LegacyBundle::migrateDefaults(older.get(), *reopened), 0);
    EXPECT_FALSE(reopened->hasStoredValue("language"));
}

TEST_F(LegacyBundleTest, RunReadsTheOlderIdsFileUnderTheConfigFolder)
{
    // The variable has to be set before `fileFor` works out a path. Qt's test mode would send the
    // standard paths to another folder, so it is turned off.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    {
        // The scope ends the writer before `run` opens the same file.
        Defaults older(Defaults::fileFor(LegacyBundle::olderIdentifier));
        older.setString("language", "ja");
    }
    auto current = store("current.json");
    LegacyBundle::run(*current);
    EXPECT_EQ(current->stringValue("language"), "ja");
    EXPECT_EQ(current->boolValue(LegacyBundle::migratedKey), true);

    // No older file at all: the flag alone.
    QFile::remove(Defaults::fileFor(LegacyBundle::olderIdentifier));
    auto fresh = store("fresh.json");
    LegacyBundle::run(*fresh);
    // Comparing the whole key list proves that nothing but the flag was stored.
    EXPECT_EQ(fresh->storedKeys(), QStringList{LegacyBundle::migratedKey});
}

} // namespace
