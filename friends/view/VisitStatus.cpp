/*
 * Shows two status lines and a check box over a VisitControl. Engine changes, the timer and
 * showing the widget all lead to render(), which rereads everything, while a click on the box goes
 * the other way into setAcceptGuests(). The visits object is held by reference and must outlive
 * the widget.
 */
#include "friends/view/VisitStatus.h"

#include "config/look/LookFont.h"
#include "friends/view/FriendRowModel.h"
#include "friends/view/ViewParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

VisitStatus::VisitStatus(VisitControl& visits, qint64 maxReceivePerDay, QWidget* parent)
    : QWidget(parent), visits_(visits), maxPerDay_(maxReceivePerDay)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    away_ = FriendsLook::label(13, true, 1.0, this);
    guest_ = FriendsLook::label(13, true, 1.0, this);
    accept_ = new QCheckBox(this);
    accept_->setFont(LookFont::regular(12));
    column->addWidget(away_);
    column->addWidget(guest_);
    column->addWidget(accept_);

    connect(accept_, &QCheckBox::toggled, this, [this](bool on) { visits_.setAcceptGuests(on); });
    connect(&visits_, &VisitControl::changed, this, [this] { render(QDateTime::currentDateTimeUtc()); });
    connect(&timer_, &QTimer::timeout, this, [this] { render(QDateTime::currentDateTimeUtc()); });
    render(QDateTime::currentDateTimeUtc());
}

void VisitStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer rests while hidden, so the times may be old by now; this renders before the first
    // 30-second tick.
    render(QDateTime::currentDateTimeUtc());
    timer_.start(kRenderMs);
}

void VisitStatus::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void VisitStatus::render(const QDateTime& now)
{
    FriendsLook::setStatus(away_, VisitStatusText::awayLine(visits_.outbound(), now));
    FriendsLook::setStatus(guest_, VisitStatusText::guestLine(visits_.guest(), now));
    const QString title = VisitStatusText::acceptTitle(maxPerDay_);
    accept_->setText(title);
    accept_->setAccessibleName(title);
    // Without the blocker, setChecked() would emit toggled and send the engine's own value back to
    // it as if clicked.
    const QSignalBlocker quiet(accept_);
    accept_->setChecked(visits_.acceptGuests());
}
