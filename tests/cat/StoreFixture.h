#pragma once
// A CatStore on a Defaults file in a temporary folder, with a small configuration:
// three coats, three growth stages, three lives per round and a few skins.
#include "cat/CatStore.h"
#include "platform/Defaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class StoreFixture : public ::testing::Test {
protected:
    static Palette colours(const char* c) { return Palette{{"a", c}, {"b", "#ffffff"}}; }

    static CatStore::Config standardConfig()
    {
        CatStore::Config c;
        c.growth.stages = {{"kitten", 1.0, 1.0}, {"junior", 3.0, 2.0}, {"adult", 7.0, 3.0}};
        c.growth.journeyHours = 10.0;
        c.growth.lives = 3;
        c.coats = {{"cheese", colours("#ffcc00")}, {"mackerel", colours("#888888")}, {"nero", colours("#111111")}};
        SkinCatalog::Skin ghost;
        ghost.id = "ghost";
        ghost.palette = colours("#eeeeff");
        SkinCatalog::Skin gold;
        gold.id = "gold";
        gold.unlock = SkinCatalog::Skin::Unlock{"lives", 3};
        gold.palette = colours("#ddaa00");
        SkinCatalog::Skin odd;
        odd.id = "odd";
        odd.unlock = SkinCatalog::Skin::Unlock{"friends", 99};
        odd.palette = colours("#00ff00");
        c.skins = {ghost, gold, odd};
        return c;
    }

    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // Opens (or reopens) the store on the file, as a launch does.
    CatStore& open()
    {
        close();
        defaults = std::make_unique<Defaults>(path());
        store = std::make_unique<CatStore>(*defaults, config);
        return *store;
    }

    // Ends the "process": the store goes, and the defaults reach the file.
    void close()
    {
        store.reset();
        if (defaults)
            defaults->flush();
        defaults.reset();
    }

    // Writes raw values into the file before a launch.
    void seed(const std::function<void(Defaults&)>& write)
    {
        close();
        Defaults d(path());
        write(d);
        ASSERT_TRUE(d.flush());
    }

    // A fresh view of what is in the file now.
    std::unique_ptr<Defaults> reread()
    {
        if (defaults)
            defaults->flush();
        return std::make_unique<Defaults>(path());
    }

    QTemporaryDir dir;
    CatStore::Config config = standardConfig();
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<CatStore> store;
};
