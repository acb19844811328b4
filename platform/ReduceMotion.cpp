#include "platform/ReduceMotion.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

ReduceMotion& ReduceMotion::shared()
{
    static QPointer<ReduceMotion> instance;
    if (!instance)
        instance = new ReduceMotion(QCoreApplication::instance());
    return *instance;
}

ReduceMotion::ReduceMotion(QObject* parent) : QObject(parent), process_(new QProcess(this))
{
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // "false" switches animations off; a missing schema or tool answers
        // with an error, and then motion is not reduced.
        const bool ok = status == QProcess::NormalExit && code == 0;
        finish(ok && process_->readAllStandardOutput().trimmed() == "false");
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
}

// A read still running at quit is of no use any more: end it rather than leave
// the child behind.
ReduceMotion::~ReduceMotion()
{
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(500);
    }
}

void ReduceMotion::refresh()
{
    if (refreshing()) {
        again_ = true; // the running read may predate what the caller knows of
        return;
    }
    start();
}

void ReduceMotion::start()
{
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                                  QStringLiteral("enable-animations")});
}

bool ReduceMotion::refreshing() const
{
    return again_ || process_->state() != QProcess::NotRunning;
}

void ReduceMotion::finish(bool on)
{
    if (again_) {
        again_ = false;
        start();
        return;
    }
    if (on == on_)
        return;
    on_ = on;
    emit changed(on);
}
