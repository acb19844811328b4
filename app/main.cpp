// The program's entry point: the desktop's platform services, the application
// object and the delegate, then the event loop.
#include "app/AppDelegate.h"
#include "app/LegacyBundle.h"
#include "app/SingleInstance.h"
#include "app/Updater.h"
#include "app/UrlRoute.h"
#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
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

// The link the desktop opened us with (the .desktop file passes it as the
// only argument), bounded in length.
QString linkArgument(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args[i].startsWith(u'-') && args[i].size() <= kMaxUrlLength)
            return args[i];
    return {};
}

// One cat per X display: the socket's name carries the display.
QString instanceName()
{
    QString id = BundleInfo::shared().applicationId;
    if (id.isEmpty())
        id = QStringLiteral("app.mewdrift");
    QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.lastIndexOf(u':');
    const qsizetype dot = display.indexOf(u'.', colon < 0 ? 0 : colon);
    if (dot > colon && colon >= 0)
        display.truncate(dot); // ":1.0" and ":1" are the same session
    for (QChar& c : display)
        if (!c.isLetterOrNumber())
            c = u'_';
    return id + QStringLiteral(".display") + display + QStringLiteral(".socket");
}

} // namespace

int main(int argc, char** argv)
{
    prepareX11Platform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mewdrift"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminate(app);

    const QString link = linkArgument(QCoreApplication::arguments());
    SingleInstance instance(instanceName());
    if (instance.claim(link) == SingleInstance::Role::Forwarded)
        return 0;

    // Before anything reads the settings.
    LegacyBundle::run(Defaults::shared());

    installX11Platform();

    AppDelegate delegate;
    instance.onMessage = [&delegate](const QString& message) {
        if (!message.isEmpty())
            delegate.handleURL(message);
    };
    // The cat stops before anything else, and the platform goes last: the
    // quit-time flush turns a nested event loop.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        delegate.applicationWillTerminate();
        uninstallX11Platform();
    });
    QTimer::singleShot(0, &delegate, [&delegate, link] {
        delegate.applicationDidFinishLaunching();
        if (!link.isEmpty())
            delegate.handleURL(link);
    });
    const int code = app.exec();
    // An update was swapped in: become the new copy once everything of the old
    // one has shut down (its single-instance socket and listener included).
    if (const auto next = Updater::relaunchPath()) {
        instance.stop();
        const QByteArray path = QFile::encodeName(*next);
        char* const args[] = {const_cast<char*>(path.constData()), nullptr};
        ::execv(path.constData(), args);
        qWarning("Cannot start the updated program: %s", qPrintable(qt_error_string(errno)));
    }
    return code;
}
