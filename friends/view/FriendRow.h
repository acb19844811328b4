#pragma once
// One friend's row: alias, send, rename and remove, and a status line. The tab
// re-renders every row once a second so cooldowns follow the clock.
#include "friends/view/FriendRowModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class FriendRow final : public QWidget {
    Q_OBJECT
public:
    FriendRow(FriendStore& store, VisitControl& visits, const QString& friendId, FriendRowModel::Look look = {},
              QWidget* parent = nullptr);

    FriendRowModel& model() { return model_; }
    void render(const QDateTime& now);

    QPushButton* sendPill() const { return send_; }
    QPushButton* renamePill() const { return rename_; }
    QPushButton* removePill() const { return remove_; }
    QPushButton* savePill() const { return save_; }
    QPushButton* cancelPill() const { return cancel_; }
    QLineEdit* renameField() const { return field_; }
    QLabel* aliasLabel() const { return alias_; }
    QLabel* statusLabel() const { return status_; }

private:
    FriendRowModel model_;
    QStackedWidget* lines_;
    QLabel* alias_;
    QPushButton* send_;
    QPushButton* rename_;
    QPushButton* remove_;
    QLineEdit* field_;
    QPushButton* save_;
    QPushButton* cancel_;
    QLabel* status_;
};
