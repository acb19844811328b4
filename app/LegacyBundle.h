#pragma once
// One-time copy of the settings an earlier version stored under its older
// application id, into this version's settings, overwriting nothing. Runs
// before anything else reads the settings.
#include <QString>

class Defaults;

namespace LegacyBundle {

// The application id the earlier versions stored their settings under.
inline constexpr const char* olderIdentifier = "app.vozarezuzev";
// Set in the current settings once the copy was attempted.
inline constexpr const char* migratedKey = "migratedFromVozarEzuzev";

// Copies from the older id's settings file, when there is one, into `into`.
void run(Defaults& into);

// from: the older settings, or null when there are none. Sets the flag first
// (also without older settings), then copies every key `into` has no value
// for. Returns the number of values copied; 0 once the flag is set.
int migrateDefaults(const Defaults* from, Defaults& into);

} // namespace LegacyBundle
