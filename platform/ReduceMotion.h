#pragma once
// The desktop's reduce-motion accessibility setting. GNOME's
// org.gnome.desktop.interface enable-animations stands in for it where the
// desktop has that setting (read with the gsettings tool, fixed arguments, no
// shell); elsewhere motion is not reduced. Reads run in the background and
// never hold up the caller: on() is the answer of the last finished read.
#include <QObject>

class QProcess;

class ReduceMotion : public QObject {
    Q_OBJECT
public:
    // One per application, owned by it.
    static ReduceMotion& shared();
    ~ReduceMotion() override;

    // Whether motion should be reduced; false until a read has finished.
    bool on() const { return on_; }
    // Reads the setting again: the answer comes from a read that starts no
    // earlier than this call.
    void refresh();
    // A read is under way or queued.
    bool refreshing() const;

signals:
    void changed(bool on);

private:
    explicit ReduceMotion(QObject* parent);
    void start();
    void finish(bool on);

    QProcess* process_ = nullptr;
    bool again_ = false;
    bool on_ = false;
};
