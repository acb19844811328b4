#pragma once
// An in-memory secret store for tests: counts its calls and can be told to fail.
#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

class FakeSecretStore final : public SecretStore {
public:
    using Key = QPair<QString, QString>; // service, account

    Status read(const QString& service, const QString& account, QString* value) override
    {
        ++reads;
        if (failReads)
            return Status::Failed;
        auto it = items.find({service, account});
        if (it == items.end())
            return Status::NotFound;
        if (value)
            *value = *it;
        return Status::Ok;
    }
    Status write(const QString& service, const QString& account, const QString& value) override
    {
        ++writes;
        if (failWrites)
            return Status::Failed;
        items[{service, account}] = value;
        return Status::Ok;
    }
    Status remove(const QString& service, const QString& account) override
    {
        ++removes;
        if (failRemoves)
            return Status::Failed;
        return items.remove({service, account}) ? Status::Ok : Status::NotFound;
    }

    QHash<Key, QString> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int reads = 0;
    int writes = 0;
    int removes = 0;
};
