/*
 * Decodes each configuration file on the first call of its accessor and hands out a const
 * reference to that one copy. The accessors differ only in type and file name and share
 * loadOrStop, so a broken file goes unnoticed until something asks for it.
 */
#include "config/SharedConfig.h"

#include "config/ConfigLoader.h"
#include "platform/Resources.h"

namespace {

template <class T> T loadOrStop(const std::string& name)
{
    try {
        return loadResource<T>(Resources::sharedDirs(), name);
    } catch (const ConfigLoadError& e) {
        // There is no value to return on this path, so fatal must not return. Exceptions other
        // than ConfigLoadError pass through to the caller.
        configloader::fatal(e.what());
    }
}

} // namespace

// Function-local statics: initialised once, on first use, and thread-safe.
const SpriteSheet& SharedConfig::sprites()
{
    static const SpriteSheet value = loadOrStop<SpriteSheet>("sprites/cat.json");
    return value;
}

const FurnitureSheet& SharedConfig::furnitureSprites()
{
    static const FurnitureSheet value = loadOrStop<FurnitureSheet>("sprites/furniture.json");
    return value;
}

const IconSheet& SharedConfig::icon()
{
    static const IconSheet value = loadOrStop<IconSheet>("sprites/icon.json");
    return value;
}

const FriendsConfig& SharedConfig::friends()
{
    static const FriendsConfig value = loadOrStop<FriendsConfig>("friends.json");
    return value;
}

const BehaviorConfig& SharedConfig::behavior()
{
    static const BehaviorConfig value = loadOrStop<BehaviorConfig>("behavior.json");
    return value;
}

const SkinCatalog& SharedConfig::skins()
{
    static const SkinCatalog value = loadOrStop<SkinCatalog>("skins.json");
    return value;
}

const AskConfig& SharedConfig::ask()
{
    static const AskConfig value = loadOrStop<AskConfig>("ask.json");
    return value;
}
