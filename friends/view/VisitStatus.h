#pragma once
// Where the own cat is and who is visiting, and the accept-guests switch.
// Re-rendered on every engine change and every 30 seconds.
#include "friends/view/VisitControl.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;

class VisitStatus final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRenderMs = 30000;

    VisitStatus(VisitControl& visits, qint64 maxReceivePerDay, QWidget* parent = nullptr);

    void render(const QDateTime& now);
    QLabel* awayLabel() const { return away_; }
    QLabel* guestLabel() const { return guest_; }
    QCheckBox* acceptBox() const { return accept_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    VisitControl& visits_;
    qint64 maxPerDay_;
    QLabel* away_;
    QLabel* guest_;
    QCheckBox* accept_;
    QTimer timer_;
};
