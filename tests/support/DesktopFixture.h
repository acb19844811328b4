#pragma once
// What the desktop suites share: the installed program started in a fresh home
// on a real X server, and the user's tools to watch and drive it from outside
// (xdotool, xwininfo, import, wmctrl).
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace desktop {

struct Result {
    int code = -1;
    QString out;
};

// Runs a tool to its end: its exit code (-1 on a crash or a timeout) and output.
Result run(const QString& program, const QStringList& args, int timeoutMs = 30000,
           const QProcessEnvironment& env = {});

// Lets the event loop run for `ms`.
void pause(int ms);

void xdotool(const QStringList& args);
void clickAt(int x, int y, int button = 1);
// The active window's id, as xdotool prints it.
QString activeWindow();
// Turns the desktop's accessibility bus on or off.
bool setAccessibilityBus(bool on);

// A window as xwininfo sees it, in the server's pixels.
struct Win {
    QString id;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    double midX() const { return x + width / 2.0; }
    QPoint middle() const { return {x + width / 2, y + height / 2}; }
    QRect rect() const { return {x, y, width, height}; }
};

std::optional<Win> windowInfo(const QString& id);
// Every window of a process, shown or not.
std::vector<Win> windowsOf(qint64 pid);

// A picture of the whole screen, or of one window.
void shootRoot(const QString& path);
QImage grab(const QString& window, const QString& path);

QJsonObject readJson(const QString& path);
// Replaces a file with `bytes` (an installed one may be read-only).
bool replaceFile(const QString& path, const QByteArray& bytes);
// A stored user default as the settings file keeps it.
QJsonObject typed(const char* type, const QJsonValue& value);
// The ids of every furniture item the program ships.
QJsonArray furnitureIds();

// The shipped behaviour made calm enough to watch: hops to other windows at
// `hopChance`, no long climbs, no mischief for ten hours, the user away after
// `idleSeconds` without input, and (when given) a walking speed.
QJsonObject calmBehavior(QJsonObject shipped, double hopChance, double idleSeconds, double walkSpeed = 0);

// The program's environment with its XDG folders in `home`.
QProcessEnvironment homeEnv(const QString& home);
QString defaultsPath(const QString& home);
// Writes the user defaults of `home` the program reads at start.
bool writeDefaults(const QString& home, const QJsonObject& values);
// Starts the installed program; false when it did not start.
bool launch(std::unique_ptr<QProcess>& program, const QString& bin, const QProcessEnvironment& env);
// Ends the program as a session's end does, killing it after `waitMs`.
void stopProgram(QProcess* program, int waitMs);

std::optional<QRgb> colourOf(const QString& text);

// The shipped cat sheet: which animation a picture of the cat window shows, by
// the colours at the centres of the sprite pixels (either facing).
struct CatSheet {
    QJsonObject sheet;
    QString coat;
    int width = 0, height = 0;

    static CatSheet load();
    // Colour of a palette character of the coat, or none for a transparent one.
    std::optional<QRgb> colour(QChar c) const;
    QString animationShown(const QImage& shot) const;
};

// One test window of another application, with a title bar.
struct ForeignWindow {
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();

    ForeignWindow(int x, int y, int width, int height);
    QString id() const { return QString::number(w->winId()); }
    int frameTop() const { return w->frameGeometry().top(); }
    QRect frame() const { return w->frameGeometry(); }
};

// A suite of the installed program: installed once per suite into a
// temporary prefix, one program under test at a time.
class DesktopTest : public ::testing::Test {
protected:
    static inline QTemporaryDir* prefix = nullptr;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static bool install(const QString& into);
    static QString bin() { return prefix->path() + "/bin/mewdrift"; }
    static QString shotDir();
    static QString shot(const QString& name);

    // The program's shown windows, the first `pick` takes.
    std::optional<Win> find(const std::function<bool(const Win&)>& pick) const;
    std::optional<Win> trayIcon() const;
    std::optional<Win> popupMenu() const;
    std::optional<Win> catWindow() const;
    std::optional<Win> houseWindow() const;
    static std::optional<Win> waitFor(const std::function<std::optional<Win>()>& find, int timeoutMs = 10000);

    std::unique_ptr<QProcess> program;
};

} // namespace desktop
