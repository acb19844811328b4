#pragma once
// What the cat house reads from parts of the program it does not own: the
// updater (built by the application), the desktop furniture and the visit log.
// Each is a small interface so the house builds and tests without them.
#include "friends/VisitRecords.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// The update controls of the settings tab.
class UpdateControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasController() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual void checkNow() = 0;
    virtual QString version() const = 0;
signals:
    void changed();
};

// Adapts any updater with the same surface and a `changed` signal.
template <class U>
class UpdateControlsFor final : public UpdateControls {
public:
    explicit UpdateControlsFor(U& u, QObject* parent = nullptr) : UpdateControls(parent), u_(u)
    {
        QObject::connect(&u_, &U::changed, this, &UpdateControls::changed);
    }
    bool hasController() const override { return u_.hasController(); }
    bool automaticallyChecks() const override { return u_.automaticallyChecks(); }
    void setAutomaticallyChecks(bool on) override { u_.setAutomaticallyChecks(on); }
    void checkNow() override { u_.checkNow(); }
    QString version() const override { return U::version(); }

private:
    U& u_;
};

// The desktop furniture as the wardrobe's furniture section sees it.
class FurnitureShelf : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QSet<QString> placed() const = 0;
    virtual void setPlaced(const QString& id, bool placed) = 0;
    virtual QImage image(const QString& id) const = 0; // the "idle" frame, or null
signals:
    void placedChanged();
};

// The visit log (oldest first) and its change signal.
class VisitLogSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<VisitLogEntry> log() const = 0;
signals:
    void logChanged();
};
