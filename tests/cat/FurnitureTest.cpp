// The furniture on in-memory screens and Qt's offscreen windows: the drawing
// of items, which items are placed, where their windows stand, what is stored
// and the boxes they give the cat.
#include "cat/FurnitureManager.h"
#include "cat/FurnitureRenderer.h"
#include "cat/FurnitureWindow.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/fake/FakeScreens.h"
#include "tests/support/FakeDesk.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Palette characters: one ASCII, one two-byte ("é"); "x" has no colour, "b" a bad one.
FurnitureSheet fixtureSheet()
{
    FurnitureSheet s;
    s.palette = {{"r", "#ff0000"}, {"\xc3\xa9", "00ff00"}, {"b", "#12345"}};
    FurnitureSheet::Item bed;
    bed.width = 3;
    bed.height = 2;
    bed.frames["idle"] = {"r.\xc3\xa9", "xbrrrr"};
    bed.frames["occupied"] = {"\xc3\xa9\xc3\xa9\xc3\xa9"};
    s.items["bed"] = bed;
    FurnitureSheet::Item blank;
    blank.width = 1;
    blank.height = 1;
    blank.frames["occupied"] = {"r"};
    s.items["blank"] = blank;
    return s;
}

TEST(FurnitureRenderer, DrawsOnePixelPerSpritePixelCountingCharacters)
{
    const QImage idle = FurnitureRenderer::render(fixtureSheet(), "bed", "idle");
    ASSERT_EQ(idle.size(), QSize(3, 2));
    EXPECT_EQ(idle.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(idle.pixel(1, 0)), 0);              // "."
    EXPECT_EQ(idle.pixel(2, 0), qRgba(0, 255, 0, 255));  // a two-byte character is one pixel
    EXPECT_EQ(qAlpha(idle.pixel(0, 1)), 0);              // no colour for "x"
    EXPECT_EQ(qAlpha(idle.pixel(1, 1)), 0);              // five hex digits
    EXPECT_EQ(idle.pixel(2, 1), qRgba(255, 0, 0, 255));  // the row's extra characters are cut

    // A missing frame falls back to "idle"; without "idle" or the item: nothing.
    EXPECT_EQ(FurnitureRenderer::render(fixtureSheet(), "bed", "sleeping"), idle);
    EXPECT_EQ(FurnitureRenderer::render(fixtureSheet(), "bed", "occupied").pixel(1, 0), qRgba(0, 255, 0, 255));
    EXPECT_TRUE(FurnitureRenderer::render(fixtureSheet(), "blank", "idle").isNull());
    EXPECT_TRUE(FurnitureRenderer::render(fixtureSheet(), "lamp", "idle").isNull());
}

TEST(FurnitureRenderer, KeepsEveryImageItMakesAndNoFailures)
{
    const QImage box = FurnitureRenderer::image("box", "occupied");
    ASSERT_FALSE(box.isNull());
    const auto& item = SharedConfig::furnitureSprites().items.at("box");
    EXPECT_EQ(box.size(), QSize(int(item.width), int(item.height)));
    const std::size_t cached = FurnitureRenderer::cacheSize();
    EXPECT_EQ(FurnitureRenderer::image("box", "occupied").cacheKey(), box.cacheKey());
    EXPECT_EQ(FurnitureRenderer::cacheSize(), cached);
    EXPECT_TRUE(FurnitureRenderer::image("no-such-item", "idle").isNull());
    EXPECT_EQ(FurnitureRenderer::cacheSize(), cached);
    // The cushion has no "occupied" frame: it shows its idle picture.
    EXPECT_EQ(FurnitureRenderer::image("cushion", "occupied"), FurnitureRenderer::image("cushion", "idle"));
}

TEST(FurniturePlacement, EachCatalogueItemIsPlacedOnceAutomatically)
{
    using Set = std::set<QString>;
    struct Case {
        const char* what;
        QStringList owned;
        Set placed, seen;
        Set wantPlaced, wantSeen;
        bool changed;
    };
    const Case cases[] = {
        {"first launch", {"cushion", "box", "litter"}, {}, {}, {"cushion", "box", "litter"},
         {"cushion", "box", "litter"}, true},
        {"a stowed item stays stowed", {"cushion", "box", "litter"}, {"cushion"}, {"cushion", "box", "litter"},
         {"cushion"}, {"cushion", "box", "litter"}, false},
        {"a new item is placed", {"cushion", "box", "lamp"}, {"box"}, {"cushion", "box"}, {"box", "lamp"},
         {"cushion", "box", "lamp"}, true},
        {"ids outside the catalogue stay", {"box"}, {"old"}, {"old", "box"}, {"old"}, {"old", "box"}, false},
    };
    for (const Case& c : cases) {
        const auto p = FurnitureManager::autoPlace(c.owned, c.placed, c.seen);
        EXPECT_EQ(p.placed, c.wantPlaced) << c.what;
        EXPECT_EQ(p.seen, c.wantSeen) << c.what;
        EXPECT_EQ(p.changed, c.changed) << c.what;
    }
}

TEST(FurniturePlacement, StoredOriginsCountOnlyNearAScreen)
{
    // Two screens side by side; the second one's visible frame is irrelevant.
    const std::vector<ScreenFrames> screens{{{0, 0, 1280, 800}, {0, 0, 1280, 776}},
                                            {{1280, 0, 1024, 768}, {1280, 0, 1024, 768}}};
    struct Case {
        std::optional<QStringList> stored;
        std::optional<Point> want;
    };
    const Case cases[] = {
        {QStringList{"812.5", "30"}, Point{812.5, 30}},
        {QStringList{"2000", "700"}, Point{2000, 700}},    // on the second screen
        {QStringList{"-19", "-19.5"}, Point{-19, -19.5}},  // inside the 20-point margin
        {QStringList{"-20.5", "10"}, std::nullopt},        // beyond it
        {QStringList{"100", "830"}, std::nullopt},         // above the first screen's margin
        {QStringList{"100"}, std::nullopt},
        {QStringList{"100", "10", "4"}, std::nullopt},
        {QStringList{"left", "10"}, std::nullopt},
        {QStringList{"nan", "10"}, std::nullopt},
        {QStringList{"inf", "10"}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = FurnitureManager::savedOrigin(c.stored, screens);
        EXPECT_EQ(got, c.want) << (c.stored ? c.stored->join(',').toStdString() : "absent");
    }
}

TEST(FurniturePlacement, DefaultOriginsLineUpFromTheRightOfTheMainWorkArea)
{
    const std::vector<ScreenFrames> screens{{{0, 0, 1280, 800}, {0, 30, 1200, 746}},
                                            {{-1024, 0, 1024, 768}, {-1024, 0, 1024, 768}}};
    for (int i = 0; i < 3; ++i) {
        const Point o = FurnitureManager::defaultOrigin(i, {80, 28}, screens);
        EXPECT_EQ(o.x + 80, 1200 - 140 - 150 * i);
        EXPECT_EQ(o.y, 30);
    }
    EXPECT_EQ(FurnitureManager::defaultOrigin(0, {80, 28}, {}), (Point{0, 0}));
}

// The manager with real (offscreen) windows on one 1280x800 screen whose work
// area ends 24 points below the top.
class FurnitureManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setScreens(fakedesk::screen());
        defaults = std::make_unique<Defaults>(dir.filePath("defaults.json"));
        catalog = SharedConfig::skins().furniture;
    }
    void TearDown() override
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Platform::setScreens(nullptr);
    }

    // A fresh launch on the same settings.
    FurnitureManager& launch()
    {
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager = std::make_unique<FurnitureManager>(catalog, *defaults, 2);
        manager->refresh();
        return *manager;
    }

    QStringList stored(const QString& key) const { return defaults->stringArrayValue(key).value_or(QStringList{}); }
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }

    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    FurnitureCatalog catalog;
    std::unique_ptr<FurnitureManager> manager;
};

TEST_F(FurnitureManagerTest, FirstLaunchPlacesEveryItemAtTheBottomRight)
{
    FurnitureManager& m = launch();
    const QStringList all{"box", "cushion", "litter"};
    EXPECT_EQ(sorted(stored("furniturePlaced")), all);
    EXPECT_EQ(sorted(stored("furnitureSeen")), all);
    ASSERT_EQ(m.boxes().size(), 3u);

    const auto& sheet = SharedConfig::furnitureSprites();
    int i = 0;
    for (const auto& item : catalog.items) {
        const QString id = QString::fromStdString(item.id);
        FurnitureWindow* w = m.window(id);
        ASSERT_TRUE(w) << item.id;
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->size(), QSize(int(sheet.items.at(item.id).width * 2), int(sheet.items.at(item.id).height * 2)));
        // Root y down: the bottom of the window on the bottom of the work area.
        EXPECT_EQ(w->geometry().right() + 1, 1280 - 140 - 150 * i) << item.id;
        EXPECT_EQ(w->geometry().bottom() + 1, 800) << item.id;

        const auto found = m.item(int(w->box()));
        ASSERT_TRUE(found) << item.id;
        EXPECT_EQ(found->id, id);
        EXPECT_EQ(found->use, QString::fromStdString(item.use));
        EXPECT_EQ(found->frame, (Rect{double(w->x()), 0, double(w->width()), double(w->height())}));
        ++i;
    }
    EXPECT_FALSE(m.item(-1));
    EXPECT_FALSE(m.item(123456789));
    for (const ExternalWindow& b : m.boxes())
        EXPECT_EQ(b.flags, 3.0);
    EXPECT_EQ(m.visible().size(), 3u);
    EXPECT_EQ(m.use("box"), QString("hide"));
    EXPECT_FALSE(m.use("lamp"));
}

TEST_F(FurnitureManagerTest, StowingClosesTheWindowAndStaysStowedAfterRelaunch)
{
    FurnitureManager& m = launch();
    FurnitureWindow* box = m.window("box");
    ASSERT_TRUE(box);
    const int boxId = int(box->box());
    // The item's own menu and the cat house both come here.
    box->view()->onStow();
    EXPECT_FALSE(m.window("box"));
    EXPECT_FALSE(m.item(boxId));
    EXPECT_EQ(m.boxes().size(), 2u);
    EXPECT_EQ(sorted(stored("furniturePlaced")), (QStringList{"cushion", "litter"}));

    FurnitureManager& again = launch();
    EXPECT_FALSE(again.window("box"));
    EXPECT_EQ(again.boxes().size(), 2u);

    // A later version's new item is placed once, beside the stowed one.
    catalog.items.push_back({"lamp", "rest", {{"en", "Lamp"}}});
    FurnitureManager& updated = launch();
    FurnitureWindow* lamp = updated.window("lamp");
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->size(), QSize(32, 32)); // no art: 16 by 16 sprite pixels
    EXPECT_FALSE(updated.window("box"));
    EXPECT_EQ(updated.boxes().size(), 3u);
    updated.setPlaced("lamp", false);
    EXPECT_FALSE(launch().window("lamp"));
}

TEST_F(FurnitureManagerTest, ADragIsRememberedAndTheWindowManagersMovesAreNot)
{
    FurnitureManager& m = launch();
    FurnitureWindow* cushion = m.window("cushion");
    ASSERT_TRUE(cushion);
    const QSize size = cushion->size();

    // The window manager places the window elsewhere: the box follows, nothing is stored.
    cushion->move(700, 500);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cushion->pos() == QPoint(700, 500); }, 2000));
    EXPECT_FALSE(defaults->hasStoredValue("furnitureOrigin.cushion"));
    const auto moved = m.item(int(cushion->box()));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->frame, (Rect{700, 800.0 - 500 - size.height(), double(size.width()), double(size.height())}));

    // The user drags it: each step is stored at once (the file follows).
    cushion->view()->onDrag(QPoint(300, 640));
    EXPECT_EQ(stored("furnitureOrigin.cushion"),
              (QStringList{"300", QString::number(800 - 640 - size.height())}));

    FurnitureManager& again = launch();
    EXPECT_EQ(again.window("cushion")->pos(), QPoint(300, 640));

    // Its screen is gone: far outside every screen, the default place again.
    defaults->setStringArray("furnitureOrigin.cushion", {"-3000", "10"});
    FurnitureManager& third = launch();
    EXPECT_EQ(third.window("cushion")->geometry().right() + 1, 1280 - 140);
    EXPECT_EQ(stored("furnitureOrigin.cushion"), (QStringList{"-3000", "10"})); // untouched
}

TEST_F(FurnitureManagerTest, OccupiedShowsTheOccupiedFrameWhereThereIsOne)
{
    FurnitureManager& m = launch();
    m.setOccupied("box", true);
    EXPECT_EQ(m.window("box")->view()->image(), FurnitureRenderer::image("box", "occupied"));
    EXPECT_NE(m.window("box")->view()->image(), FurnitureRenderer::image("box", "idle"));
    m.setOccupied("box", false);
    EXPECT_EQ(m.window("box")->view()->image(), FurnitureRenderer::image("box", "idle"));
    m.setOccupied("cushion", true);
    EXPECT_EQ(m.window("cushion")->view()->image(), FurnitureRenderer::image("cushion", "idle"));
    m.setOccupied("lamp", true); // no such window: nothing happens
}

TEST_F(FurnitureManagerTest, AHiddenWindowGivesNoBoxAndIsNotOffered)
{
    FurnitureManager& m = launch();
    FurnitureWindow* litter = m.window("litter");
    litter->hide();
    EXPECT_EQ(m.boxes().size(), 2u);
    EXPECT_EQ(m.visible().size(), 2u);
    for (const auto& v : m.visible())
        EXPECT_NE(v.id, QString("litter"));
    litter->show();
    EXPECT_EQ(m.boxes().size(), 3u);
}

} // namespace
