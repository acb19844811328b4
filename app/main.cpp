// The program's entry point: the desktop's platform services, the application
// object and the delegate, then the event loop.
#include "app/AppDelegate.h"
#include "app/Updater.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// A session that ends sends SIGTERM: quit through the event loop so that the
// usage statistics and the settings are written as on a normal quit.
void quitOnTerminate(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mewdrift"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminate(app);

    installX11Platform();

    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        delegate.applicationWillTerminate();
    });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int code = app.exec();
    // An update was swapped in: become the new copy once everything of the old
    // one has shut down (its single-instance socket and listener included).
    if (const auto next = Updater::relaunchPath()) {
        const QByteArray path = QFile::encodeName(*next);
        char* const args[] = {const_cast<char*>(path.constData()), nullptr};
        ::execv(path.constData(), args);
        qWarning("Cannot start the updated program: %s", qPrintable(qt_error_string(errno)));
    }
    return code;
}
