#pragma once
// The friends backup section's state and actions: export the friend list into
// a password-sealed file, restore friends from one. The key derivation runs on
// a worker thread; the file dialogs, the file access and the merge run on the
// main thread. Main thread only.
#include "friends/FriendStore.h"

#include <QObject>
#include <QString>

#include <optional>

// Asks the user for a file. None: the user did not confirm.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> chooseSave(const QString& proposedPath) = 0;
    virtual std::optional<QString> chooseOpen() = 0;
};

class BackupSectionModel final : public QObject {
    Q_OBJECT
public:
    enum class Mode { exportFile, restore };

    static constexpr const char* kFileName = "Mewdrift-friends.json";

    // `iterations`: the key derivation of a new backup (tests use fewer).
    BackupSectionModel(FriendStore& store, FileChooser& chooser, int iterations = 0, QObject* parent = nullptr);

    std::optional<Mode> mode() const { return mode_; }
    const QString& password() const { return password_; }
    const QString& message() const { return message_; }
    // A sealing or opening is running on the worker.
    bool busy() const { return job_ != 0; }

    void setPassword(const QString& text) { password_ = text; }
    void open(Mode mode);
    void cancel();
    void run();

    // The proposed file: the name in the home folder.
    static QString proposedPath();

signals:
    void changed();

private:
    void exportSealed(const QByteArray& bytes);
    void fail(const QString& message);
    quint64 startJob();

    FriendStore& store_;
    FileChooser& chooser_;
    int iterations_;

    std::optional<Mode> mode_;
    QString password_;
    QString message_;
    quint64 job_ = 0;     // the running job's number; 0: none
    quint64 counter_ = 0; // last number given
};
