/*
 * Drives an installed program from outside by running command-line tools as child processes and
 * parsing what they print. Window lookups go from a process id through an xdotool search to one
 * xwininfo call per window, and the DesktopTest finders then pick by visibility, size and
 * override-redirect flag. They take the process id from the fixture's program, so launch() has to
 * fill that pointer first. The install prefix is shared by a whole suite and has to be set up
 * before bin() is used. CatSheet works on pictures instead, comparing their pixels with the sprite
 * sheet in the source tree.
 */
#include "tests/support/DesktopFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace desktop {

using testsupport::binaryDir;
using testsupport::sourceDir;

// A tool that cannot be started takes the same path as one that times out: code -1 and no output,
// even if it had printed something. Only standard output is returned.
Result run(const QString& program, const QStringList& args, int timeoutMs, const QProcessEnvironment& env)
{
    QProcess p;
    // An empty environment means the child inherits this process's own.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed child to be gone, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

void pause(int ms)
{
    // The condition never holds, so the wait always lasts until its timeout while events are still
    // handled.
    testsupport::waitUntil([] { return false; }, ms);
}

void xdotool(const QStringList& args)
{
    run("xdotool", args);
}

void clickAt(int x, int y, int button)
{
    xdotool({"mousemove", QString::number(x), QString::number(y)});
    // Gives the window under the pointer time to notice its arrival before the button goes down.
    pause(80);
    xdotool({"click", QString::number(button)});
}

QString activeWindow()
{
    return run("xdotool", {"getactivewindow"}).out.trimmed();
}

bool setAccessibilityBus(bool on)
{
    // Properties.Set takes a variant, which gdbus writes as a value in angle brackets.
    return run("gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                         "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                         on ? "<true>" : "<false>"})
               .code == 0;
}

std::optional<Win> windowInfo(const QString& id)
{
    const Result r = run("xwininfo", {"-id", id});
    if (r.code != 0)
        return std::nullopt;
    auto number = [&](const char* label) {
        // Takes the signed number after the label and a colon, so "Width: 320" gives 320; a label
        // that is not found gives 0. Matching is case sensitive, which keeps "Width" from hitting
        // xwininfo's "Border width" line.
        return QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(r.out).captured(1).toInt();
    };
    Win w;
    w.id = id;
    w.x = number("Absolute upper-left X");
    w.y = number("Absolute upper-left Y");
    w.width = number("Width");
    w.height = number("Height");
    w.viewable = r.out.contains("Map State: IsViewable");
    w.overrideRedirect = r.out.contains("Override Redirect State: yes");
    return w;
}

std::vector<Win> windowsOf(qint64 pid)
{
    std::vector<Win> out;
    for (const QString& id : run("xdotool", {"search", "--pid", QString::number(pid)}).out.split('\n', Qt::SkipEmptyParts))
        if (auto w = windowInfo(id))
            out.push_back(*w);
    return out;
}

void shootRoot(const QString& path)
{
    run("import", {"-window", "root", path});
}

QImage grab(const QString& window, const QString& path)
{
    run("import", {"-window", window, path});
    return QImage(path);
}

QJsonObject readJson(const QString& path)
{
    // A missing file, broken JSON and a top-level value that is not an object all give an empty
    // object.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool replaceFile(const QString& path, const QByteArray& bytes)
{
    // Removing needs write permission on the folder, not on the file, so a read-only file can be
    // replaced where opening it for writing would fail.
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes) == bytes.size();
}

QJsonObject typed(const char* type, const QJsonValue& value)
{
    return {{"type", type}, {"value", value}};
}

QJsonArray furnitureIds()
{
    QJsonArray ids;
    QFile skins(sourceDir() + "/shared/skins.json");
    skins.open(QIODevice::ReadOnly);
    for (const QJsonValue item : QJsonDocument::fromJson(skins.readAll())["furniture"]["items"].toArray())
        ids.append(item["id"]);
    return ids;
}

// The nested objects are copies, so motion and annoyBudget must be stored back into b or their
// changes are lost. A walkSpeed of 0 or less keeps the shipped speed.
QJsonObject calmBehavior(QJsonObject b, double hopChance, double idleSeconds, double walkSpeed)
{
    QJsonObject motion = b["motion"].toObject();
    motion["windowHopChance"] = hopChance;
    motion["climbWeight"] = 0;
    if (walkSpeed > 0)
        motion["walkSpeed"] = walkSpeed;
    b["motion"] = motion;
    QJsonObject budget = b["annoyBudget"].toObject();
    budget["graceMinutes"] = 600;
    b["annoyBudget"] = budget;
    b["idleSeconds"] = idleSeconds;
    return b;
}

QProcessEnvironment homeEnv(const QString& home)
{
    // Starts from the whole system environment so that the display and session bus settings still
    // reach the program.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", home + "/config");
    e.insert("XDG_DATA_HOME", home + "/data");
    e.insert("XDG_CACHE_HOME", home + "/cache");
    e.remove("QT_QPA_PLATFORM"); // the program picks xcb itself
    return e;
}

QString defaultsPath(const QString& home)
{
    return home + "/config/app.mewdrift/defaults.json";
}

bool writeDefaults(const QString& home, const QJsonObject& values)
{
    QDir().mkpath(home + "/config/app.mewdrift");
    QFile f(defaultsPath(home));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QJsonDocument(QJsonObject{{"version", 1}, {"values", values}}).toJson());
    return true;
}

bool launch(std::unique_ptr<QProcess>& program, const QString& bin, const QProcessEnvironment& env)
{
    // Replacing the pointer destroys the previous QProcess, which kills its program if that is
    // still running.
    program = std::make_unique<QProcess>();
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->setProcessEnvironment(env);
    program->start(bin, {});
    // True means only that the process has started; its windows may come later, which is what
    // waitFor() is for.
    return program->waitForStarted();
}

void stopProgram(QProcess* program, int waitMs)
{
    if (!program || program->state() == QProcess::NotRunning)
        return;
    // On Unix this sends SIGTERM, which lets the program shut down in order; kill() follows only
    // when waitMs runs out.
    program->terminate();
    if (!program->waitForFinished(waitMs)) {
        program->kill();
        program->waitForFinished();
    }
}

// The leading # is optional, but exactly six digits are required, so "fff" gives none although it
// parses. "#ff8000" splits into 255, 128 and 0.
std::optional<QRgb> colourOf(const QString& text)
{
    const QString hex = text.startsWith('#') ? text.mid(1) : text;
    bool ok = false;
    const uint v = hex.toUInt(&ok, 16);
    if (hex.size() != 6 || !ok)
        return std::nullopt;
    return qRgb(int(v >> 16), int(v >> 8 & 0xff), int(v & 0xff));
}

CatSheet CatSheet::load()
{
    CatSheet s;
    s.sheet = readJson(sourceDir() + "/shared/sprites/cat.json");
    // QJsonObject keeps its keys sorted, so this is the alphabetically first coat, or an empty
    // string when there are none.
    s.coat = s.sheet["coats"].toObject().keys().value(0);
    s.width = s.sheet["width"].toInt();
    s.height = s.sheet["height"].toInt();
    return s;
}

std::optional<QRgb> CatSheet::colour(QChar c) const
{
    if (c == '.')
        return std::nullopt;
    // A character the coat lacks yields an empty string here, which colourOf() rejects, so it
    // counts as transparent.
    return colourOf(sheet["coats"].toObject()[coat].toObject()[QString(c)].toString());
}

// Scores each frame in both facings by the share of its opaque sprite pixels whose colour the
// picture shows, then names an animation that contains the best frame. Transparent pixels are left
// out, so whatever lies behind the cat does not affect the score.
QString CatSheet::animationShown(const QImage& shot) const
{
    const QJsonObject frames = sheet["frames"].toObject();
    QString bestFrame;
    double best = -1;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        const QJsonArray rows = it.value().toArray();
        for (bool mirrored : {false, true}) {
            int opaque = 0, match = 0;
            for (int row = 0; row < height && row < rows.size(); ++row) {
                const QString line = rows[row].toString();
                for (int col = 0; col < width; ++col) {
                    // The mirrored pass reads the row from its far end: at width 32, column 0
                    // takes character 31.
                    const int source = mirrored ? width - 1 - col : col;
                    if (source >= line.size())
                        continue;
                    const auto rgb = colour(line[source]);
                    if (!rgb)
                        continue;
                    ++opaque;
                    // Samples the centre of the scaled sprite pixel, away from its edges: column 3
                    // of 32 in a picture 64 wide gives 3.5 * 64 / 32 = 7.
                    const int px = int((col + 0.5) * shot.width() / width);
                    const int py = int((row + 0.5) * shot.height() / height);
                    // The mask drops alpha, so only red, green and blue must agree, and they must
                    // agree exactly.
                    if (shot.valid(px, py) && (shot.pixel(px, py) & 0xffffff) == (*rgb & 0xffffff))
                        ++match;
                }
            }
            const double score = opaque ? double(match) / opaque : 0;
            // On a tie the earlier frame in key order stays, unmirrored before mirrored.
            if (score > best) {
                best = score;
                bestFrame = it.key();
            }
        }
    }
    // Up to a fifth of the opaque pixels may differ: 80 matches of 100 pass, 79 do not. The text
    // names the closest frame to help read a failed test.
    if (best < 0.8)
        return QString("unknown (best %1 at %2)").arg(bestFrame).arg(best);
    const QJsonObject animations = sheet["animations"].toObject();
    // When several animations share the frame, the first in key order is returned.
    for (auto it = animations.begin(); it != animations.end(); ++it)
        if (it.value().toObject()["frames"].toArray().contains(bestFrame))
            return it.key();
    return "unknown frame " + bestFrame;
}

ForeignWindow::ForeignWindow(int x, int y, int width, int height)
{
    w->setWindowTitle("Foreign window");
    w->setStyleSheet("background: #d8e4ee;");
    // This places the client area; the title bar and borders come on top of it, so frame() is
    // larger than the given size.
    w->setGeometry(x, y, width, height);
    w->show();
    testsupport::waitUntil([&] { return w->isVisible() && frameTop() > 0; }, 5000);
    pause(300);
}

void DesktopTest::SetUpTestSuite()
{
    prefix = new QTemporaryDir;
    ASSERT_TRUE(install(prefix->path())) << "install failed";
    QDir().mkpath(shotDir());
}

void DesktopTest::TearDownTestSuite()
{
    // Deleting the QTemporaryDir also removes the installed files from disk.
    delete prefix;
    prefix = nullptr;
}

bool DesktopTest::install(const QString& into)
{
    const Result r = run("cmake", {"--install", binaryDir(), "--prefix", into}, 120000);
    // Checks for the binary as well, since a successful exit code alone does not show that the
    // program was among the installed files.
    return r.code == 0 && QFile::exists(into + "/bin/mewdrift");
}

QString DesktopTest::shotDir()
{
    return binaryDir() + "/shots";
}

QString DesktopTest::shot(const QString& name)
{
    const QString path = shotDir() + "/" + name + ".png";
    shootRoot(path);
    return path;
}

// The program must have been launched, as its pointer is used unchecked. Each call queries the X
// server afresh, so the result is a snapshot that a moving window soon outdates.
std::optional<Win> DesktopTest::find(const std::function<bool(const Win&)>& pick) const
{
    for (const Win& w : windowsOf(program->processId()))
        if (w.viewable && pick(w))
            return w;
    return std::nullopt;
}

// The icon window the tray host embedded: ours, small, not at the origin.
std::optional<Win> DesktopTest::trayIcon() const
{
    return find([](const Win& w) { return w.width >= 8 && w.width <= 48 && w.height <= 48 && w.y < 48 && w.y >= 0; });
}

std::optional<Win> DesktopTest::popupMenu() const
{
    // Menus bypass the window manager, hence the override-redirect test. The bounds are exclusive:
    // 101x61 is taken, 100x60 is not.
    return find([](const Win& w) { return w.overrideRedirect && w.width > 100 && w.height > 60 && w.height < 400; });
}

std::optional<Win> DesktopTest::catWindow() const
{
    return find([](const Win& w) {
        return w.overrideRedirect && w.width >= 32 && w.width < 150 && w.height >= 24 && w.height < 100;
    });
}

std::optional<Win> DesktopTest::houseWindow() const
{
    // xwininfo reports the client window without its frame, so the exact size holds whatever title
    // bar is drawn.
    return find([](const Win& w) { return !w.overrideRedirect && w.width == 440 && w.height == 620; });
}

std::optional<Win> DesktopTest::waitFor(const std::function<std::optional<Win>()>& find, int timeoutMs)
{
    std::optional<Win> w;
    // The condition stores each attempt in w, so the window that ended the wait is the one
    // returned; after a timeout w is empty.
    testsupport::waitUntil([&] { return (w = find()).has_value(); }, timeoutMs);
    return w;
}

} // namespace desktop
