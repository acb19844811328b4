#pragma once
// Provider API keys in the desktop keyring: one item per provider, account =
// the provider id, service = the application id + ".ask". Items left by the
// application's older identifier are only searched, read, moved and deleted.
// Key values never reach a log or an error text.
#include <QString>

#include <optional>

namespace KeyStore {

// The older application identifier, whose items are moved on first read.
inline constexpr char kOlderApplicationId[] = "app.vozarezuzev";

QString currentService(); // BundleInfo's application id + ".ask"
QString olderService();   // kOlderApplicationId + ".ask"

// The key stored for `account` under `service`; none when absent or unreadable.
std::optional<QString> read(const QString& account, const QString& service);
// Writes under the current service; true only once the keyring confirmed it.
bool set(const QString& value, const QString& account);
// Whether an item exists under the current or the older service.
bool exists(const QString& account);
// Deletes the item under `service`; true when it is gone (or never was).
bool remove(const QString& account, const QString& service);

} // namespace KeyStore
