// Two users of the installed program on one real X server, each with their own
// home and XDG folders, befriended through the loopback friends server: A's cat
// visits B's desktop and comes home, watched from outside (xdotool, xwininfo,
// import) the way the users see it.
#include "tests/friends/FriendsServer.h"
#include "tests/support/DesktopFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace desktop;
using testsupport::binaryDir;
using testsupport::sourceDir;
using Geometry = Win;

// The shown override-redirect windows of a process on the desktop (the tray
// icon left out).
QList<Geometry> shownWindows(qint64 pid)
{
    QList<Geometry> out;
    for (const Win& g : windowsOf(pid))
        if (g.viewable && g.overrideRedirect && (g.width > 32 || g.height > 32))
            out << g;
    return out;
}

// How many rectangles a window's input shape has (0: every click passes
// through it), read with the X shape extension.
int inputRectangles(const QString& id)
{
    static const char* script = R"(
import ctypes, sys
x = ctypes.CDLL("libX11.so.6"); e = ctypes.CDLL("libXext.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
e.XShapeGetRectangles.restype = ctypes.c_void_p
e.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
d = x.XOpenDisplay(None)
n = ctypes.c_int(); o = ctypes.c_int()
e.XShapeGetRectangles(d, int(sys.argv[1], 0), 2, ctypes.byref(n), ctypes.byref(o))
print(n.value)
)";
    const Result r = run("python3", {"-c", script, id}, 60000);
    bool ok = false;
    const int n = r.out.trimmed().toInt(&ok);
    return r.code == 0 && ok ? n : -1;
}

bool isBubble(const Geometry& g)
{
    return g.height > 30 && g.width > 1.5 * g.height;
}

struct User {
    explicit User(const QString& n) : name(n) {}
    QString name;
    QTemporaryDir home;
    std::unique_ptr<QProcess> program;

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = homeEnv(home.path());
        e.insert("HOME", home.path());
        e.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        return e;
    }
};

class VisitDesktop : public DesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        ASSERT_TRUE(QFile::exists(bin())) << "install failed";
        shared = prefix->path() + "/share/mewdrift/shared";

        // Short visits and polls against the loopback server.
        QFile in(sourceDir() + "/shared/friends.json");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject f = QJsonDocument::fromJson(in.readAll()).object();
        f["endpoint"] = server.endpoint().toString();
        f["visitMinutes"] = 1;
        f["pollSeconds"] = 1;
        f["resolveGraceMinutes"] = 5;
        writeFile(shared + "/friends.json", QJsonDocument(f).toJson());
        server.control({{"visit_minutes", 1}});

        for (User* u : {&a, &b}) {
            QDir().mkpath(u->home.path() + "/runtime");
            QFile::setPermissions(u->home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QJsonObject values{{"coat", typed("string", u == &a ? "nero" : "cheese")},
                                     {"onboardingDone", typed("bool", true)}};
            ASSERT_TRUE(writeDefaults(u->home.path(), values));
        }
    }

    void TearDown() override
    {
        for (User* u : {&a, &b})
            stop(*u);
    }

    static void writeFile(const QString& path, const QByteArray& bytes) { ASSERT_TRUE(replaceFile(path, bytes)); }

    Result drive(const User& u, const QStringList& args)
    {
        return run(QStringLiteral(VISIT_DRIVER), QStringList{shared} + args, 60000, u.env());
    }

    void start(User& u) { ASSERT_TRUE(launch(u.program, bin(), u.env())); }

    void stop(User& u)
    {
        if (!u.program || u.program->state() == QProcess::NotRunning)
            return;
        stopProgram(u.program.get(), 5000);
        if (HasFailure())
            std::cerr << u.name.toStdString() << " output:\n" << u.program->readAll().toStdString() << std::endl;
    }

    static void shot(const QString& name) { DesktopTest::shot("visit-" + name); }

    QJsonObject stateOf(const User& u)
    {
        return QJsonDocument::fromJson(drive(u, {"state"}).out.toUtf8()).object();
    }

    FriendsServer server;
    QString shared;
    User a{"A"}, b{"B"};
};

TEST_F(VisitDesktop, AsCatVisitsBsDesktopAndComesHomeLoggedOnceOnEachSide)
{
    // A invites B (A calls B "Bea"), B accepts (B calls A "Ann <&>"), A learns of it.
    const Result invite = drive(a, {"invite", "Bea"});
    ASSERT_EQ(invite.code, 0);
    const QString code = invite.out.trimmed();
    ASSERT_EQ(drive(b, {"accept", code, "Ann <&>"}).code, 0);
    ASSERT_EQ(drive(a, {"refresh"}).out.trimmed(), "1");
    ASSERT_EQ(drive(a, {"send", "nero"}).code, 0);

    // A's cat drops in, says where it goes, walks off and its window goes.
    start(a);
    Geometry catA;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto w = shownWindows(a.program->processId());
            for (const Geometry& g : w)
                if (!isBubble(g)) {
                    catA = g;
                    return true;
                }
            return false;
        },
        15000));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (const Geometry& g : shownWindows(a.program->processId()))
                if (isBubble(g))
                    return true;
            return false;
        },
        20000))
        << "the departure bubble";
    shot("1-a-leaves");
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownWindows(a.program->processId()).isEmpty(); }, 40000))
        << "A's cat walked off";
    shot("2-a-gone");

    // B's first tick takes the guest: a cat in A's coat with a name tag.
    start(b);
    std::optional<Geometry> guest, tag;
    const bool seen = testsupport::waitUntil(
        [&] {
            guest.reset();
            tag.reset();
            for (const Geometry& g : shownWindows(b.program->processId())) {
                if (g.height >= 14 && g.height <= 30 && g.width > g.height * 2)
                    tag = g;
                else if (g.height > 40 && g.width > 40 && g.width < 200 && g.height < 200 && (!guest || g.y > 0))
                    guest = g;
            }
            return tag.has_value();
        },
        30000);
    shot("3-b-guest-arrives");
    ASSERT_TRUE(seen) << "no name tag on B's desktop";
    pause(4000);
    shot("4-b-guest-walks");
    // The tag stays centred over a cat window of B's program.
    bool centred = false;
    const auto now = shownWindows(b.program->processId());
    for (const Geometry& t : now) {
        if (!(t.height >= 14 && t.height <= 30 && t.width > t.height * 2))
            continue;
        for (const Geometry& g : now)
            if (g.height > 40 && std::abs(g.midX() - t.midX()) < 6 && t.y + t.height <= g.y + g.height / 2) {
                centred = true;
                // Clicks pass through the guest and its tag.
                EXPECT_EQ(inputRectangles(g.id), 0) << "guest window " << g.id.toStdString();
                EXPECT_EQ(inputRectangles(t.id), 0) << "tag window " << t.id.toStdString();
            }
    }
    EXPECT_TRUE(centred) << "name tag over a cat";
    // The host's own cat takes clicks on its pixels (the probe sees shapes).
    bool ownCatTakesClicks = false;
    for (const Geometry& g : now)
        if (!isBubble(g) && g.height > 20 && inputRectangles(g.id) > 0)
            ownCatTakesClicks = true;
    EXPECT_TRUE(ownCatTakesClicks);

    // The stay is one minute; the guest walks off a few seconds before its end.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (const Geometry& g : shownWindows(b.program->processId()))
                if (g.height >= 14 && g.height <= 30 && g.width > g.height * 2)
                    return false;
            return true;
        },
        90000))
        << "the guest left";
    shot("5-b-guest-gone");

    // A's cat comes back at the pointer's screen edge.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shownWindows(a.program->processId()).isEmpty(); }, 40000))
        << "A's cat is back";
    pause(1500);
    shot("6-a-back");
    // A's tick asks about the visit (every 20 s).
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.actions().count("status") >= 1; }, 45000));
    pause(500);
    stop(a);
    stop(b);

    const QJsonArray logA = stateOf(a)["log"].toArray();
    const QJsonArray logB = stateOf(b)["log"].toArray();
    ASSERT_EQ(logA.size(), 1);
    EXPECT_EQ(logA[0].toObject()["direction"].toString(), "sent");
    EXPECT_EQ(logA[0].toObject()["outcome"].toString(), "played");
    EXPECT_EQ(logA[0].toObject()["alias"].toString(), "Bea");
    ASSERT_EQ(logB.size(), 1);
    EXPECT_EQ(logB[0].toObject()["direction"].toString(), "received");
    EXPECT_EQ(logB[0].toObject()["coat"].toString(), "nero");
    EXPECT_EQ(logB[0].toObject()["alias"].toString(), "Ann <&>");

    const QStringList actions = server.actions();
    EXPECT_EQ(actions.count("send"), 1);
    EXPECT_EQ(actions.count("status"), 1);
    const QJsonObject st = server.state();
    int delivered = 0;
    for (const QJsonValue& v : st["visits"].toObject())
        delivered += v.toObject()["delivered"].toBool() ? 1 : 0;
    EXPECT_EQ(delivered, 1) << "one visit handed out by a fetch";
}

} // namespace
