/*
 * Draws one friend's row as a stack of two pages, one for reading and one for renaming, with a
 * status line below. Clicks and typing go to the row's model, and the model's changed signal
 * brings back a redraw at the current UTC time. render also takes a time from outside, so a caller
 * can draw many rows for one and the same moment.
 */
#include "friends/view/FriendRow.h"

#include "config/L10n.h"
#include "config/look/LookFont.h"
#include "friends/view/ViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

FriendRow::FriendRow(FriendStore& store, VisitControl& visits, const QString& friendId, FriendRowModel::Look look,
                     QWidget* parent)
    : QWidget(parent), model_(store, visits, friendId, std::move(look))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);

    lines_ = new QStackedWidget(this);
    auto* showing = new QWidget(lines_);
    auto* line = new QHBoxLayout(showing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    alias_ = FriendsLook::label(14, true, 1.0, showing);
    alias_->setFont(LookFont::bold(14));
    send_ = FriendsLook::pill({}, true, 12, showing);
    rename_ = FriendsLook::pill({}, false, 12, showing);
    remove_ = FriendsLook::pill({}, false, 12, showing);
    line->addWidget(alias_, 1);
    line->addWidget(send_);
    line->addWidget(rename_);
    line->addWidget(remove_);

    auto* renaming = new QWidget(lines_);
    auto* editLine = new QHBoxLayout(renaming);
    editLine->setContentsMargins(0, 0, 0, 0);
    editLine->setSpacing(8);
    field_ = FriendsLook::field({}, renaming);
    save_ = FriendsLook::pill({}, true, 12, renaming);
    cancel_ = FriendsLook::pill({}, false, 12, renaming);
    editLine->addWidget(field_, 1);
    editLine->addWidget(save_);
    editLine->addWidget(cancel_);

    // The order of these two calls matters: render picks the page by index, 0 for reading and 1
    // for renaming.
    lines_->addWidget(showing);
    lines_->addWidget(renaming);
    column->addWidget(lines_);
    status_ = FriendsLook::label(11, false, 0.7, this);
    column->addWidget(status_);

    connect(send_, &QPushButton::clicked, &model_, &FriendRowModel::send);
    // beginRename emits changed, so render has already switched to the renaming page when the
    // field is filled and focused.
    connect(rename_, &QPushButton::clicked, this, [this] {
        model_.beginRename();
        field_->setText(model_.text());
        field_->setFocus();
    });
    connect(remove_, &QPushButton::clicked, &model_, &FriendRowModel::remove);
    // textEdited fires for the user's typing but not for setText, so filling the field does not
    // echo back into the model.
    connect(field_, &QLineEdit::textEdited, &model_, &FriendRowModel::setText);
    connect(field_, &QLineEdit::returnPressed, &model_, &FriendRowModel::save);
    connect(save_, &QPushButton::clicked, &model_, &FriendRowModel::save);
    connect(cancel_, &QPushButton::clicked, &model_, &FriendRowModel::cancelRename);
    connect(&model_, &FriendRowModel::changed, this, [this] { render(QDateTime::currentDateTimeUtc()); });
    // The pills were made without text; this first render gives them their words.
    render(QDateTime::currentDateTimeUtc());
}

void FriendRow::render(const QDateTime& now)
{
    // The friend may already be gone from the store while the row still exists; the row then draws
    // with an empty alias.
    const std::optional<Friend> f = model_.currentFriend();
    const QString alias = f ? f->alias : QString();
    alias_->setText(alias);
    // Row pills name their friend for assistive technology.
    FriendsLook::setPillText(send_, L10n::t("friends.visit.send"), L10n::t("friends.visit.send") + " – " + alias);
    FriendsLook::setPillText(rename_, L10n::t("friends.edit"), L10n::t("friends.edit") + " – " + alias);
    FriendsLook::setPillText(remove_, L10n::t("friends.remove"), L10n::t("friends.remove") + " – " + alias);
    FriendsLook::setPillText(save_, L10n::t("friends.save"));
    FriendsLook::setPillText(cancel_, L10n::t("friends.cancel"));
    field_->setAccessibleName(L10n::t("friends.aliasHint") + " – " + alias);
    send_->setEnabled(model_.canSend(now));
    lines_->setCurrentIndex(model_.editing() ? 1 : 0);
    // A stacked widget asks for the height of its tallest page. Fixing it to the current page
    // keeps the status line close below and must follow the index change.
    lines_->setFixedHeight(lines_->currentWidget()->sizeHint().height());
    FriendsLook::setStatus(status_, model_.statusLine(now));
}
