#pragma once
// The last block of the friends tab: export and restore the friend list.
#include "friends/view/BackupSectionModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

// Qt's own file dialogs, parented to a window so they stay on top of it.
class DialogFileChooser final : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<QString> chooseSave(const QString& proposedPath) override;
    std::optional<QString> chooseOpen() override;

private:
    QWidget* parent_;
};

class FriendBackupSection final : public QWidget {
    Q_OBJECT
public:
    // No chooser: Qt's dialogs, parented to this section's window.
    FriendBackupSection(FriendStore& store, FileChooser* chooser = nullptr, int iterations = 0,
                        QWidget* parent = nullptr);
    ~FriendBackupSection() override;

    BackupSectionModel& model() { return *model_; }
    void render();

    QPushButton* exportPill() const { return export_; }
    QPushButton* importPill() const { return import_; }
    QWidget* panel() const { return panel_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* actionPill() const { return action_; }
    QPushButton* cancelPill() const { return cancel_; }
    QLabel* messageLabel() const { return message_; }

private:
    std::unique_ptr<FileChooser> ownChooser_;
    std::unique_ptr<BackupSectionModel> model_;
    QLabel* title_;
    QLabel* note_;
    QPushButton* export_;
    QPushButton* import_;
    QWidget* panel_;
    QLineEdit* password_;
    QPushButton* action_;
    QPushButton* cancel_;
    QLabel* message_;
};
