/*
 * Builds the friends tab once and afterwards only refreshes it from the model. User input goes to
 * the tab model; its changed signal calls render, which sets texts, visibility and enabled states
 * and lets syncRows match the friend and invitation rows to the store. Friend rows are also
 * redrawn on their own, by a timer while the tab is visible and whenever the visit control
 * changes. Showing and hiding the tab starts and stops both that timer and the model's refresh of
 * invitations.
 */
#include "friends/view/FriendsView.h"

#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "config/look/Colors.h"
#include "friends/view/FriendBackupSection.h"
#include "friends/view/FriendRow.h"
#include "friends/view/ViewParts.h"
#include "friends/view/VisitStatus.h"
#include "platform/BundleInfo.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names of the parts of an invitation row, found again on render.
constexpr const char* kAlias = "inviteAlias";
constexpr const char* kCode = "inviteCode";
constexpr const char* kWaiting = "inviteWaiting";
constexpr const char* kCancel = "inviteCancel";
constexpr const char* kCopyCode = "inviteCopyCode";
constexpr const char* kCopyLink = "inviteCopyLink";
constexpr const char* kCopied = "inviteCopied";

// Searches the whole subtree and gives null when no child has this type and name. renderInviteRow
// uses the results unchecked, so every name it asks for must be set in makeInviteRow.
template <class T> T* part(QWidget* row, const char* name)
{
    return row->findChild<T*>(QLatin1String(name));
}

} // namespace

FriendsView::FriendsView(QWidget* parent) : FriendsView(Parts{}, parent) {}

FriendsView::FriendsView(const Parts& parts, QWidget* parent) : QWidget(parent)
{
    build(parts);
}

void FriendsView::build(const Parts& given)
{
    // Parts that were not given fall back to the application's shared objects, so the plain
    // constructor needs no arguments beyond the parent.
    store_ = given.store ? given.store : &FriendStore::shared();
    visits_ = given.visits ? given.visits : &VisitControl::shared();
    look_ = given.look;
    const QString site = given.siteBase.isEmpty() ? BundleInfo::shared().siteBase : given.siteBase;
    // A negative number means not given, which leaves 0 usable as a real limit.
    const qint64 perDay = given.maxReceivePerDay >= 0 ? given.maxReceivePerDay : SharedConfig::friends().maxReceivePerDay;
    // The empty clock makes the model use the system time. As a child of this view, the model is
    // deleted with it.
    model_ = new FriendsTabModel(*store_, site, given.copier, {}, this);

    // A plain page: the house's scroll area scrolls it with the rest of the tab.
    QWidget* page = this;
    setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(16, 12, 16, 16);
    stack->setSpacing(14);

    // Labels, pills and fields are made without text here; render supplies the words, so they are
    // looked up in one place.
    intro_ = FriendsLook::label(13, false, 0.8, page);
    count_ = FriendsLook::label(15, true, 1.0, page);
    status_ = new VisitStatus(*visits_, perDay, page);
    empty_ = FriendsLook::label(13, false, 0.7, page);
    // These two layouts start empty and are filled by syncRows. Being separate, each can use plain
    // positions from 0 without counting the widgets around it.
    friendList_ = new QVBoxLayout;
    friendList_->setSpacing(14);
    inviteList_ = new QVBoxLayout;
    inviteList_->setSpacing(14);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    invite_ = FriendsLook::pill({}, true, 13, page);
    join_ = FriendsLook::pill({}, true, 13, page);
    pills->addWidget(invite_);
    pills->addWidget(join_);
    pills->addStretch(1);
    full_ = FriendsLook::label(12, false, 0.7, page);

    // White at 178 of 255, about 70 percent opaque, so the background shines through.
    form_ = new RoundedPanel(QColor(255, 255, 255, 178), page);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(12, 12, 12, 12);
    formColumn->setSpacing(8);
    codeField_ = FriendsLook::field({}, form_);
    aliasField_ = FriendsLook::field({}, form_);
    auto* formPills = new QHBoxLayout;
    formPills->setSpacing(8);
    submit_ = FriendsLook::pill({}, true, 13, form_);
    formCancel_ = FriendsLook::pill({}, true, 13, form_);
    formPills->addStretch(1);
    formPills->addWidget(submit_);
    formPills->addWidget(formCancel_);
    formPills->addStretch(1);
    formColumn->addWidget(codeField_);
    formColumn->addWidget(aliasField_);
    formColumn->addLayout(formPills);

    backup_ = new FriendBackupSection(*store_, given.chooser, given.iterations, page);
    message_ = FriendsLook::label(12, false, 1.0, page);

    stack->addWidget(intro_);
    stack->addWidget(count_);
    stack->addWidget(status_);
    stack->addWidget(empty_);
    stack->addLayout(friendList_);
    stack->addLayout(inviteList_);
    stack->addLayout(pills);
    stack->addWidget(full_);
    stack->addWidget(form_);
    stack->addWidget(backup_);
    stack->addWidget(message_);
    // Takes up spare height, so the blocks stay together at the top.
    stack->addStretch(1);

    connect(invite_, &QPushButton::clicked, this, [this] { model_->open(FriendsTabModel::Mode::create); });
    connect(join_, &QPushButton::clicked, this, [this] { model_->open(FriendsTabModel::Mode::join); });
    // textEdited reports typing only; the setText calls in render therefore do not come back as
    // input.
    connect(codeField_, &QLineEdit::textEdited, model_, &FriendsTabModel::setCode);
    connect(aliasField_, &QLineEdit::textEdited, model_, &FriendsTabModel::setAlias);
    connect(submit_, &QPushButton::clicked, model_, &FriendsTabModel::submit);
    connect(formCancel_, &QPushButton::clicked, model_, &FriendsTabModel::closeForm);
    connect(model_, &FriendsTabModel::changed, this, &FriendsView::render);

    // One clock for every row: cooldowns and the send pills follow it.
    connect(&rowTimer_, &QTimer::timeout, this, [this] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One time for all rows, so they agree on the same moment. as_const keeps the loop from
        // detaching the shared Qt container.
        for (FriendRow* r : std::as_const(rows_))
            r->render(now);
    });
    // A visit that starts or ends can block or free the send pills, so the rows follow at once
    // instead of at the next tick. The rest of the page is not redrawn.
    connect(visits_, &VisitControl::changed, this, [this] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (FriendRow* r : std::as_const(rows_))
            r->render(now);
    });
    // Comes last because render touches every widget made above.
    render();
}

// Reads the layout rather than rows_, which is keyed by friend id, so the result is in the order
// seen on screen.
QList<FriendRow*> FriendsView::rows() const
{
    QList<FriendRow*> out;
    for (int i = 0; i < friendList_->count(); ++i)
        if (auto* r = qobject_cast<FriendRow*>(friendList_->itemAt(i)->widget()))
            out << r;
    return out;
}

void FriendsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rowTimer_.start(kRowTickMs);
    // May open the join form at once if a code arrived while the tab was hidden, and starts a
    // refresh round unless one is running.
    model_->setShown(true);
}

void FriendsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    rowTimer_.stop();
    model_->setShown(false);
}

// Works the same way for both lists: first drop the rows whose key has left the store, then walk
// the store's list, make what is missing and put each row in its place.
void FriendsView::syncRows()
{
    // Rows are kept by friend id and invitations by code, so a row's own state
    // (rename text, mode, note) survives every re-render.
    QSet<QString> ids;
    for (const Friend& f : store_->friends())
        ids.insert(f.id);
    // erase returns the next iterator, so the loop steps forward by itself only when nothing was
    // erased.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!ids.contains(it.key())) {
            // Deletion waits for the event loop because the row's own remove pill may have led
            // here, and its click handler would still be running. Until then the row is hidden and
            // out of the layout.
            it.value()->deleteLater();
            it.value()->hide();
            friendList_->removeWidget(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < store_->friends().size(); ++i) {
        const QString& id = store_->friends()[i].id;
        // An unknown id gives a null pointer, which means the row has yet to be made.
        FriendRow* r = rows_.value(id);
        if (!r) {
            r = new FriendRow(*store_, *visits_, id, look_, this);
            rows_.insert(id, r);
        }
        // Taking the row out and inserting it at i brings the layout into store order, since the
        // places before i are already right. With rows A, B, C and the store at A, C, B, step 1
        // moves C to place 1. For a new row the removal does nothing.
        friendList_->removeWidget(r);
        friendList_->insertWidget(i, r);
        r->show(); // at once, not at the layout's next pass
        r->render(QDateTime::currentDateTimeUtc());
    }

    QSet<QString> codes;
    for (const PendingInvite& p : store_->pending())
        codes.insert(p.code);
    for (auto it = invites_.begin(); it != invites_.end();) {
        if (!codes.contains(it.key())) {
            // Deferred for the same reason as above: the row's cancel pill may be the sender.
            it.value()->deleteLater();
            it.value()->hide();
            inviteList_->removeWidget(it.value());
            it = invites_.erase(it);
        } else {
            ++it;
        }
    }
    int at = 0;
    for (const PendingInvite& p : store_->pending()) {
        QWidget* w = invites_.value(p.code);
        if (!w) {
            w = makeInviteRow(p.code);
            invites_.insert(p.code, w);
        }
        inviteList_->removeWidget(w);
        inviteList_->insertWidget(at++, w);
        w->show();
        renderInviteRow(w, p);
    }
}

// Builds the parts of an invitation row that stay the same for its lifetime. The code can be set
// once because rows are keyed by it; alias, wording and the copied mark come from renderInviteRow.
QWidget* FriendsView::makeInviteRow(const QString& code)
{
    QColor fill = Colors::peachFill();
    // Changes the alpha of a local colour only.
    fill.setAlphaF(0.35f);
    auto* row = new RoundedPanel(fill, this);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    auto* alias = FriendsLook::label(14, true, 1.0, row);
    alias->setObjectName(kAlias);
    auto* cancel = FriendsLook::pill({}, true, 12, row);
    cancel->setObjectName(kCancel);
    top->addWidget(alias, 1);
    top->addWidget(cancel);

    auto* codeLabel = FriendsLook::label(18, true, 1.0, row);
    codeLabel->setObjectName(kCode);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    mono.setBold(true);
    codeLabel->setFont(mono);
    // Lets the user select the code by mouse or keyboard, besides the copy pill.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLabel->setText(code);

    auto* waiting = FriendsLook::label(12, false, 0.7, row);
    waiting->setObjectName(kWaiting);

    auto* copies = new QHBoxLayout;
    copies->setSpacing(8);
    auto* copyCode = FriendsLook::pill({}, true, 12, row);
    copyCode->setObjectName(kCopyCode);
    auto* copyLink = FriendsLook::pill({}, true, 12, row);
    copyLink->setObjectName(kCopyLink);
    auto* copied = FriendsLook::label(12, false, 0.7, row);
    copied->setObjectName(kCopied);
    copied->setWordWrap(false);
    // This stretch and the one at the end share the spare width, which centres the pills.
    copies->addStretch(1);
    copies->addWidget(copyCode);
    copies->addWidget(copyLink);
    copies->addWidget(copied);
    copies->addStretch(1);

    column->addLayout(top);
    column->addWidget(codeLabel);
    column->addWidget(waiting);
    column->addLayout(copies);

    // The lambdas hold their own copy of the code, since they run long after this call's argument
    // is gone.
    connect(cancel, &QPushButton::clicked, this, [this, code] { model_->cancelInvite(code); });
    connect(copyCode, &QPushButton::clicked, this, [this, code] { model_->copyCode(code); });
    connect(copyLink, &QPushButton::clicked, this, [this, code] { model_->copyLink(code); });
    return row;
}

void FriendsView::renderInviteRow(QWidget* row, const PendingInvite& invite)
{
    part<QLabel>(row, kAlias)->setText(invite.alias);
    part<QLabel>(row, kWaiting)->setText(L10n::t("friends.waiting"));
    // Added to the accessible names only, so that equal pills in different rows can be told apart
    // by a screen reader.
    const QString who = QStringLiteral(" – ") + invite.alias;
    FriendsLook::setPillText(part<QPushButton>(row, kCancel), L10n::t("friends.cancel"), L10n::t("friends.cancel") + who);
    FriendsLook::setPillText(part<QPushButton>(row, kCopyCode), L10n::t("friends.copyCode"),
                             L10n::t("friends.copyCode") + who);
    FriendsLook::setPillText(part<QPushButton>(row, kCopyLink), L10n::t("friends.copyLink"),
                             L10n::t("friends.copyLink") + who);
    auto* copied = part<QLabel>(row, kCopied);
    copied->setText(L10n::t("friends.copied"));
    // The model remembers a single tag, so copying from another row moves the mark there and this
    // one hides it on the next render.
    copied->setVisible(model_->showsCopied(invite.code));
}

void FriendsView::render()
{
    intro_->setText(L10n::t("friends.intro"));
    count_->setText(model_->countText());
    empty_->setText(L10n::t("friends.empty"));
    empty_->setVisible(model_->showsEmpty());
    // Also redraws every kept row, so a changed alias or copied mark shows without building the
    // row again.
    syncRows();

    FriendsLook::setPillText(invite_, L10n::t("friends.invite"));
    FriendsLook::setPillText(join_, L10n::t("friends.join"));
    // Being full disables both ways to open a form, but a form already open stays open.
    const bool full = model_->atLimit();
    invite_->setEnabled(!full);
    join_->setEnabled(!full);
    full_->setText(model_->fullText());
    full_->setVisible(full);

    const auto mode = model_->mode();
    form_->setVisible(mode.has_value());
    // While the form is closed its fields are left alone; the render that opens it brings them up
    // to date.
    if (mode) {
        const bool joining = *mode == FriendsTabModel::Mode::join;
        codeField_->setVisible(joining);
        codeField_->setPlaceholderText(L10n::t("friends.codeHint"));
        codeField_->setAccessibleName(L10n::t("friends.codeHint"));
        aliasField_->setPlaceholderText(L10n::t("friends.aliasHint"));
        aliasField_->setAccessibleName(L10n::t("friends.aliasHint"));
        // Typing reaches the model, whose signal leads back here with equal texts. Setting the
        // text anyway would throw the cursor to the end and clear the selection, so it is done
        // only when they differ, as after open or a received code.
        if (codeField_->text() != model_->code())
            codeField_->setText(model_->code());
        if (aliasField_->text() != model_->alias())
            aliasField_->setText(model_->alias());
        FriendsLook::setPillText(submit_, L10n::t(joining ? "friends.accept" : "friends.make"));
        FriendsLook::setPillText(formCancel_, L10n::t("friends.cancel"));
        // Only submit is disabled during a running request; cancel can still close the form.
        submit_->setEnabled(!model_->busy());
    }
    FriendsLook::setStatus(message_, model_->message());
}
