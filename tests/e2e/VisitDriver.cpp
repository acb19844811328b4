// Does what a user does in the friends tab, on the friends library, for the
// user whose XDG folders it runs with (that user's program must not run):
//   visit_driver SHARED_DIR invite ALIAS      prints the invite code
//   visit_driver SHARED_DIR accept CODE ALIAS
//   visit_driver SHARED_DIR refresh           prints how many friends it added
//   visit_driver SHARED_DIR send COAT         sends the cat to the first friend
//   visit_driver SHARED_DIR state             prints the stored visit state
// SHARED_DIR holds the friends.json to use.
#include "config/ConfigLoader.h"
#include "config/FriendsConfig.h"
#include "friends/FriendStore.h"
#include "friends/FriendVisitStore.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: visit_driver SHARED_DIR COMMAND ...\n");
        return 2;
    }
    const FriendsConfig config = loadResource<FriendsConfig>({args[1]}, "friends.json");
    Defaults& defaults = Defaults::shared();
    FriendStore friends(defaults, config);
    const QString command = args[2];
    int code = 1;
    auto finish = [&](int c) {
        code = c;
        defaults.flush();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    auto print = [](const QString& s) {
        std::printf("%s\n", s.toUtf8().constData());
        std::fflush(stdout);
    };

    std::unique_ptr<FriendVisitStore> visits;
    if (command == QLatin1String("invite") && args.size() == 4) {
        friends.createInvite(args[3], &app, [&](const FriendsOutcome<PendingInvite>& o) {
            if (o.ok())
                print(o.value->code);
            finish(o.ok() ? 0 : 1);
        });
    } else if (command == QLatin1String("accept") && args.size() == 5) {
        friends.acceptInvite(args[3], args[4], &app, [&](const FriendsOutcome<Friend>& o) { finish(o.ok() ? 0 : 1); });
    } else if (command == QLatin1String("refresh")) {
        friends.refreshPending(QDateTime::currentDateTimeUtc(), &app, [&](const QList<Friend>& added) {
            print(QString::number(added.size()));
            finish(0);
        });
    } else if (command == QLatin1String("send") && args.size() == 4 && !friends.friends().isEmpty()) {
        visits = std::make_unique<FriendVisitStore>(friends, defaults, config);
        try {
            visits->send(friends.friends().first().id, args[3], std::nullopt, &app,
                         [&](const std::optional<VisitError>& e) { finish(e ? 1 : 0); });
        } catch (const VisitError&) {
            return 1;
        }
    } else if (command == QLatin1String("state")) {
        visits = std::make_unique<FriendVisitStore>(friends, defaults, config);
        print(QString::fromUtf8(VisitCodec::encode(visits->state())));
        return 0;
    } else {
        std::fprintf(stderr, "visit_driver: unknown command\n");
        return 2;
    }
    QTimer::singleShot(30000, &app, [&] { finish(3); });
    app.exec();
    return code;
}
