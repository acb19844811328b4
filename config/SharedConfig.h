#pragma once
// The program's read-only configuration: seven constants, each decoded from
// one file of the shared resource folder on its first read (safe under
// concurrent first reads) and immutable afterwards. A missing or undecodable
// file stops the program with its message on stderr.
#include "config/AskConfig.h"
#include "config/BehaviorConfig.h"
#include "config/FriendsConfig.h"
#include "config/FurnitureSheet.h"
#include "config/SkinCatalog.h"
#include "config/SpriteSheet.h"

class SharedConfig {
public:
    SharedConfig() = delete;

    static const SpriteSheet& sprites();             // "sprites/cat.json"
    static const FurnitureSheet& furnitureSprites(); // "sprites/furniture.json"
    static const IconSheet& icon();                  // "sprites/icon.json"
    static const FriendsConfig& friends();           // "friends.json"
    static const BehaviorConfig& behavior();         // "behavior.json"
    static const SkinCatalog& skins();               // "skins.json"
    static const AskConfig& ask();                   // "ask.json"
};
