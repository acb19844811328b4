#pragma once
// The friends tab of the cat house: the friend list, open invitations, the
// make-friends forms, the visit status and the backup section, as one page
// that grows with its content (the house's scroll area scrolls it).
#include "friends/view/FriendRowModel.h"
#include "friends/view/FriendsTabModel.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class FileChooser;
class FriendBackupSection;
class FriendRow;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VisitStatus;

class FriendsView final : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        FriendStore* store = nullptr;      // none: the shared store
        VisitControl* visits = nullptr;    // none: the shared engine
        FileChooser* chooser = nullptr;    // none: Qt's dialogs
        QString siteBase;                  // empty: the bundle's
        qint64 maxReceivePerDay = -1;      // below 0: the shared configuration's
        FriendsTabModel::Copier copier;    // none: the clipboard
        FriendRowModel::Look look;         // none: the cat store's
        int iterations = 0;                // backup key derivation; 0: the standard
    };

    static constexpr int kRowTickMs = 1000;

    explicit FriendsView(QWidget* parent = nullptr);
    explicit FriendsView(const Parts& parts, QWidget* parent = nullptr);

    FriendsTabModel& model() { return *model_; }
    void render();

    // For tests and the accessibility checks.
    QLabel* countLabel() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* fullLabel() const { return full_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* invitePill() const { return invite_; }
    QPushButton* joinPill() const { return join_; }
    QWidget* form() const { return form_; }
    QLineEdit* codeField() const { return codeField_; }
    QLineEdit* aliasField() const { return aliasField_; }
    QPushButton* submitPill() const { return submit_; }
    QPushButton* formCancelPill() const { return formCancel_; }
    FriendRow* row(const QString& friendId) const { return rows_.value(friendId); }
    QWidget* inviteRow(const QString& code) const { return invites_.value(code); }
    QList<FriendRow*> rows() const;
    VisitStatus* visitStatus() const { return status_; }
    FriendBackupSection* backup() const { return backup_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build(const Parts& parts);
    void syncRows();
    QWidget* makeInviteRow(const QString& code);
    void renderInviteRow(QWidget* row, const PendingInvite& invite);

    FriendStore* store_ = nullptr;
    VisitControl* visits_ = nullptr;
    FriendRowModel::Look look_;
    FriendsTabModel* model_ = nullptr;

    QLabel* intro_ = nullptr;
    QLabel* count_ = nullptr;
    VisitStatus* status_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* friendList_ = nullptr;
    QVBoxLayout* inviteList_ = nullptr;
    QPushButton* invite_ = nullptr;
    QPushButton* join_ = nullptr;
    QLabel* full_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QLineEdit* aliasField_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* formCancel_ = nullptr;
    FriendBackupSection* backup_ = nullptr;
    QLabel* message_ = nullptr;

    QHash<QString, FriendRow*> rows_;       // by friend id
    QHash<QString, QWidget*> invites_;      // by invitation code
    QTimer rowTimer_;
};
