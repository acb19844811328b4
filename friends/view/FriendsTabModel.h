#pragma once
// The friends tab's own state and actions: the create and join forms, incoming
// invite codes, the invitation rows' copy and withdraw actions, and the refresh
// of open invitations while the tab is shown. Main thread only.
#include "friends/FriendStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class FriendsTabModel final : public QObject {
    Q_OBJECT
public:
    enum class Mode { create, join };
    // Puts plain text on the clipboard.
    using Copier = std::function<void(const QString&)>;
    using Clock = std::function<QDateTime()>;

    static constexpr int kRefreshMs = 8000;

    // `siteBase`: the web site's https root ending in "/". No copier: the
    // application clipboard. No clock: the system clock.
    FriendsTabModel(FriendStore& store, QString siteBase, Copier copier = {}, Clock clock = {},
                    QObject* parent = nullptr);

    FriendStore& store() const { return store_; }
    std::optional<Mode> mode() const { return mode_; }
    const QString& alias() const { return alias_; }
    const QString& code() const { return code_; }
    bool busy() const { return busy_; }
    const QString& message() const { return message_; }
    const QString& copied() const { return copied_; }

    void setAlias(const QString& text);
    void setCode(const QString& text);

    // Friends plus open invitations have reached the limit.
    bool atLimit() const;
    bool showsEmpty() const;
    QString countText() const;
    QString fullText() const;

    void open(Mode mode);
    void closeForm();
    void submit();
    void receive(const QString& code);

    QString inviteLink(const QString& code) const;
    void copyCode(const QString& code);
    void copyLink(const QString& code);
    bool showsCopied(const QString& code) const;
    void cancelInvite(const QString& code);

    // The refresh of open invitations runs while the tab is shown; showing it
    // also takes a code that arrived before.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    bool roundRunning() const { return roundRunning_; }
    void setRefreshInterval(int ms) { refreshMs_ = ms; }

    // The status text for a failed create or accept.
    QString errorText(FriendsError error) const;

signals:
    void changed();

private:
    void takeIncoming();
    void runRound();
    void submitEnded();
    void copy(const QString& text, const QString& tag);

    FriendStore& store_;
    QString siteBase_;
    Copier copier_;
    Clock clock_;

    std::optional<Mode> mode_;
    QString alias_;
    QString code_;
    bool busy_ = false;
    QString message_;
    QString copied_;
    std::optional<QString> heldCode_; // arrived during a submit

    bool shown_ = false;
    bool roundRunning_ = false;
    int refreshMs_ = kRefreshMs;
    QTimer refreshTimer_;
};
