// Finding the resource files, the two stop messages and the shipped files.
#include "config/ConfigLoader.h"
#include "config/SharedConfig.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Creates the parent folder first, so a name such as sprites/friends.json works in an empty
// folder. The helper returns void because ASSERT_TRUE needs that; a failed open is recorded and
// ends this helper, not the calling test. The file is closed when f goes out of scope, so the
// bytes are on disk before the loader opens it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A complete, loadable config that the tests use as a baseline. They alter it with replace() on
// exact text such as "logMax":50, and a replace that finds nothing changes nothing, so spacing or
// values edited here must be matched there.
const QByteArray validFriends = R"({"endpoint":"https://x.invalid","freeLimit":10,"aliasMax":20,
    "timeoutSeconds":15,"visitMinutes":30,"sendCooldownMinutes":60,"maxReceivePerDay":3,
    "pollSeconds":60,"resolveGraceMinutes":60,"logMax":50})";

// Turns the outcome into text, so one comparison checks both that loading stopped and what it
// said. A successful load gives "(loaded)", which matches no expected message. Exceptions of other
// types pass through and fail the test.
std::string messageOf(const QStringList& dirs, const std::string& name)
{
    try {
        loadResource<FriendsConfig>(dirs, name);
    } catch (const ConfigLoadError& e) {
        return e.what();
    }
    return "(loaded)";
}

// Two fresh, empty folders per test, removed along with the fixture. The order in dirs() is the
// search order under test: installed first, then source.
class SearchOrder : public ::testing::Test {
protected:
    QTemporaryDir installed;
    QTemporaryDir source;
    QStringList dirs() const { return {installed.path(), source.path()}; }
};

TEST_F(SearchOrder, InstalledCopyWins)
{
    QByteArray other = validFriends;
    // Both copies are valid and differ in one number, so the result tells which was read: 50 from
    // installed, 7 from source.
    other.replace("\"logMax\":50", "\"logMax\":7");
    writeFile(installed.filePath("friends.json"), validFriends);
    writeFile(source.filePath("friends.json"), other);
    EXPECT_EQ(loadResource<FriendsConfig>(dirs(), "friends.json").logMax, 50);
}

TEST_F(SearchOrder, BrokenInstalledCopyIsNotSkipped)
{
    // The first copy that can be read settles the search. Its parse error must surface even though
    // a good copy waits in the next folder.
    writeFile(installed.filePath("friends.json"), "{ not json");
    writeFile(source.filePath("friends.json"), validFriends);
    try {
        loadResource<FriendsConfig>(dirs(), "friends.json");
        FAIL() << "a broken installed copy loaded";
    } catch (const ConfigLoadError& e) {
        EXPECT_EQ(e.kind(), ConfigLoadError::Kind::Parse);
        // rfind with position 0 tests for a prefix. The parser's own wording after the colon is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind("shared/friends.json 파싱 실패: ", 0), 0u) << e.what();
    }
}

TEST_F(SearchOrder, FallsBackToSourceTree)
{
    writeFile(source.filePath("friends.json"), validFriends);
    EXPECT_EQ(loadResource<FriendsConfig>(dirs(), "friends.json").freeLimit, 10);
}

TEST_F(SearchOrder, FolderInPlaceOfFileIsPassedOver)
{
    // Makes a directory that carries the file's name, which a bare existence check would accept.
    ASSERT_TRUE(QDir(installed.path()).mkpath("friends.json"));
    writeFile(source.filePath("friends.json"), validFriends);
    EXPECT_EQ(loadResource<FriendsConfig>(dirs(), "friends.json").aliasMax, 20);
}

TEST_F(SearchOrder, ResourceInSubfolder)
{
    writeFile(source.filePath("sprites/friends.json"), validFriends);
    EXPECT_EQ(loadResource<FriendsConfig>(dirs(), "sprites/friends.json").aliasMax, 20);
}

TEST_F(SearchOrder, UnreadableFileIsPassedOver)
{
    // Broken content on purpose: if the loader did read this copy, it would throw instead of
    // returning 20 from the source folder.
    writeFile(installed.filePath("friends.json"), "{ not json");
    // The rights can go only after the content is written. An empty permission set denies reading
    // to the owner too.
    QFile::setPermissions(installed.filePath("friends.json"), QFileDevice::Permissions());
    writeFile(source.filePath("friends.json"), validFriends);
    // An account such as root can open the file regardless. The loader would then rightly report a
    // parse error, so the test is skipped instead of failing.
    QFile probe(installed.filePath("friends.json"));
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that ignore file permissions";
    EXPECT_EQ(loadResource<FriendsConfig>(dirs(), "friends.json").aliasMax, 20);
}

TEST_F(SearchOrder, NothingFoundGivesTheExactMessage)
{
    EXPECT_EQ(messageOf(dirs(), "friends.json"), "shared/friends.json 를 찾을 수 없음");
    // With no folders to search, the message is the same, and it keeps the subfolder from the
    // requested name.
    EXPECT_EQ(messageOf({}, "sprites/cat.json"), "shared/sprites/cat.json 를 찾을 수 없음");
}

TEST_F(SearchOrder, ParseMessageNamesKeyPathAndProblem)
{
    QByteArray bad = validFriends;
    // 20.5 is valid JSON but no integer, so this reaches the check on the field's type rather than
    // the JSON parser.
    bad.replace("\"aliasMax\":20", "\"aliasMax\":20.5");
    writeFile(installed.filePath("friends.json"), bad);
    EXPECT_EQ(messageOf(dirs(), "friends.json"),
              "shared/friends.json 파싱 실패: aliasMax: expected an integer, got 20.5");

    // An empty file counts as found but invalid, not as missing. Truncate in writeFile clears the
    // previous content.
    writeFile(installed.filePath("friends.json"), "");
    EXPECT_EQ(messageOf(dirs(), "friends.json").rfind("shared/friends.json 파싱 실패: invalid JSON", 0), 0u);

    // Well-formed JSON with the wrong outermost type gets its own message.
    writeFile(installed.filePath("friends.json"), "[1]");
    EXPECT_EQ(messageOf(dirs(), "friends.json"),
              "shared/friends.json 파싱 실패: top level: expected an object, got array");
}

TEST(Fatal, PrintsMessageAndExitsWithFailure)
{
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // last argument is a pattern matched against stderr, hence the escaped dot.
    EXPECT_EXIT(configloader::fatal("shared/behavior.json 를 찾을 수 없음"), ::testing::ExitedWithCode(1),
                "shared/behavior\\.json 를 찾을 수 없음");
}

// Everything that ships in shared/ loads and keeps the limits across files.
TEST(ShippedFiles, AllLoad)
{
    const QStringList dirs{testsupport::sourceDir() + "/shared"};
    const auto sprites = loadResource<SpriteSheet>(dirs, "sprites/cat.json");
    const auto icon = loadResource<IconSheet>(dirs, "sprites/icon.json");
    const auto skins = loadResource<SkinCatalog>(dirs, "skins.json");
    const auto furniture = loadResource<FurnitureSheet>(dirs, "sprites/furniture.json");
    const auto behavior = loadResource<BehaviorConfig>(dirs, "behavior.json");
    const auto friends = loadResource<FriendsConfig>(dirs, "friends.json");
    const auto ask = loadResource<AskConfig>(dirs, "ask.json");

    // Every palette that ships colours every character its frames use.
    EXPECT_NO_THROW(checkCoatsAgainstFrames(sprites));
    EXPECT_NO_THROW(checkSkinsAgainstSheet(skins, sprites));
    EXPECT_NO_THROW(checkFurniturePalette(furniture));
    EXPECT_TRUE(sprites.coats.contains("cheese"));
    // The icon names its coat by key, so renaming a coat in cat.json means changing icon.json as
    // well.
    EXPECT_TRUE(sprites.coats.contains(icon.coat));
    for (const char* frame : {"stand", "sit", "sleep1"})
        EXPECT_TRUE(sprites.frames.contains(frame)) << frame;
    for (const char* anim : {"fall", "walk", "held", "run", "idle", "sit", "groom", "sleep", "sprawl"})
        EXPECT_TRUE(sprites.animations.contains(anim)) << anim;
    // An item listed in skins.json needs a sprite under the same id in furniture.json; adding one
    // to the first file alone fails here.
    for (const auto& item : skins.furniture.items)
        EXPECT_TRUE(furniture.items.contains(item.id)) << item.id;
    EXPECT_GE(behavior.growth.lives, 1);
    // Nothing leaves the machine until a deployment sets real servers.
    EXPECT_TRUE(QString::fromStdString(friends.endpoint).contains(".invalid/"));
    // The .invalid top-level domain is reserved and never resolves. The trailing slash means a
    // path must follow the host.
    EXPECT_TRUE(QString::fromStdString(ask.hosted.endpoint).contains(".invalid/"));
}

// The constants themselves, found through the program's own search folders
// (the source tree's shared/ in this build).
TEST(SharedConfigConstants, ConcurrentFirstReadsShareOneValue)
{
    // Sized before the threads start, so each reader writes its own slot and the vector never
    // reallocates. No lock is needed.
    std::vector<const AskConfig*> seen(8, nullptr);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&seen, i] { seen[i] = &SharedConfig::ask(); });
    // Joining comes before the comparison: it makes the writes visible here and keeps seen alive
    // while threads use it.
    for (auto& t : readers)
        t.join();
    for (const AskConfig* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_FALSE(SharedConfig::ask().providers.empty());

    // Equal addresses show that a second call hands back the same object rather than loading
    // another.
    EXPECT_EQ(&SharedConfig::behavior(), &SharedConfig::behavior());
    EXPECT_FALSE(SharedConfig::behavior().growth.stages.empty());
    EXPECT_FALSE(SharedConfig::sprites().coats.empty());
    EXPECT_FALSE(SharedConfig::icon().coat.empty());
    EXPECT_FALSE(SharedConfig::skins().furniture.items.empty());
    EXPECT_FALSE(SharedConfig::furnitureSprites().items.empty());
    EXPECT_GT(SharedConfig::friends().freeLimit, 0);
}

} // namespace
