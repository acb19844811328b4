#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/X11CallSensors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A /proc look-alike: processes with descriptors linking where we say.
class FakeProc {
public:
    void process(const char* pid, std::initializer_list<const char*> targets)
    {
        const fs::path fd = fs::path(dir.path().toStdString()) / pid / "fd";
        fs::create_directories(fd);
        int n = 0;
        for (const char* t : targets)
            fs::create_symlink(t, fd / std::to_string(n++));
    }
    std::string root() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
};

TEST(CameraCheck, FindsAnyProcessHoldingAVideoDevice)
{
    FakeProc proc;
    proc.process("100", {"/dev/null", "socket:[1234]", "/dev/snd/pcmC0D0c"});
    proc.process("200", {"/dev/dri/card0"});
    fs::create_directories(fs::path(proc.root()) / "self" / "fd"); // not a process number
    fs::create_symlink("/dev/video0", fs::path(proc.root()) / "self" / "fd" / "3");
    EXPECT_FALSE(X11CallSensors::cameraInUseNow(proc.root()));

    proc.process("300", {"/dev/null", "/dev/video2"});
    EXPECT_TRUE(X11CallSensors::cameraInUseNow(proc.root()));
    EXPECT_FALSE(X11CallSensors::cameraInUseNow("/nonexistent-proc"));
}

TEST(MicCheck, NoAudioServerMeansNotInUseAtOnce)
{
    QTemporaryDir dir;
    setenv("PULSE_SERVER", (dir.path() + "/no-such-socket").toLocal8Bit().constData(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(X11CallSensors::micInUseNow(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    X11CallSensors sensors;
    EXPECT_FALSE(sensors.isMicInUse());
    EXPECT_FALSE(sensors.isCameraInUse());
    sensors.waitForChecks();
    EXPECT_FALSE(sensors.isMicInUse());
    unsetenv("PULSE_SERVER");
}

TEST(AccessibilitySettings, PrefersTheRunningDesktopAndFallsBackToAnyInstalled)
{
    const auto installed = [](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* n : names)
            list << QString::fromLatin1(n);
        return [list](const QString& p) { return list.contains(p); };
    };
    struct Case {
        const char* desktop;
        std::function<bool(const QString&)> exists;
        const char* program;
        QStringList args;
    };
    const Case cases[] = {
        {"GNOME", installed({"gnome-control-center", "systemsettings"}), "gnome-control-center", {"universal-access"}},
        {"ubuntu:GNOME", installed({"systemsettings", "gnome-control-center"}), "gnome-control-center", {"universal-access"}},
        {"KDE", installed({"gnome-control-center", "systemsettings"}), "systemsettings", {"kcm_access"}},
        {"XFCE", installed({"xfce4-accessibility-settings"}), "xfce4-accessibility-settings", {}},
        {"openbox", installed({"mate-at-properties"}), "mate-at-properties", {}},
        {"", installed({}), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        const auto cmd = AtSpiAccessibility::settingsCommand(QString::fromLatin1(c.desktop), c.exists);
        EXPECT_EQ(cmd.program, QString::fromLatin1(c.program));
        EXPECT_EQ(cmd.arguments, c.args);
    }
}

} // namespace
