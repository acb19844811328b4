/*
 * Tests how camera and microphone use is detected and which accessibility settings program is
 * chosen for a desktop. The camera check walks a fake /proc tree made of symbolic links. The
 * microphone check talks to a private PulseAudio server, or to a socket path where nothing
 * listens. Both find their server through environment variables of this process, so these are set
 * before a check or a child process starts. The settings cases bring their own lookup and do not
 * depend on what is installed.
 */
#include "platform/x11/AtSpiAccessibility.h"
#include "platform/x11/X11CallSensors.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawnp, so the children inherit the variables set with setenv, including the
// address of the private server.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A /proc look-alike: processes with descriptors linking where we say.
class FakeProc {
public:
    // Numbers the links from 0 in the given order, as descriptors are numbered. The targets need
    // not exist, because a symbolic link may point at nothing, so no camera is needed.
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

// Sound and graphics devices must not count, nor a video device under an entry that is not a
// process number. An unreadable root means no camera in use.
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
    // Less than the 2000 ms the check was allowed, so a missing server must be noticed at once and
    // not by running out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    {
        // The block ends the sensors' life before PULSE_SERVER is removed. The first answers come
        // while a check may still be running, so the result is asked for again after waiting.
        X11CallSensors sensors;
        EXPECT_FALSE(sensors.isMicInUse());
        EXPECT_FALSE(sensors.isCameraInUse());
        sensors.waitForChecks();
        EXPECT_FALSE(sensors.isMicInUse());
        sensors.waitForChecks(); // the worker reads the environment; done before it changes
    }
    unsetenv("PULSE_SERVER");
}

// Starts a program with a fixed argument list; stops it when it goes away.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        // The pointers lead into the strings of args, which live until the constructor returns,
        // and the list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
    }
    ~Child()
    {
        // The guard matters: after a failed start the id is 0, and kill() with 0 would signal the
        // test's whole process group. Waiting for the child reaps it and makes sure it has ended
        // when the destructor returns.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// A private PulseAudio server with one real input ("mic") and one output
// whose monitor can be recorded from ("out.monitor").
class PulseServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("parecord").isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps installs it)";
        const std::string d = dir.path().toStdString();
        oldHome = qgetenv("HOME").toStdString();
        // All of this must be set before the server starts, as it inherits the environment. Its
        // home, state and socket then lie in the temporary folder, apart from the user's own sound
        // server.
        setenv("HOME", d.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (d + "/run").c_str(), 1);
        setenv("PULSE_STATE_PATH", (d + "/state").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + d + "/native").c_str(), 1);
        server = std::make_unique<Child>(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
            "--log-level=error", "-L", "module-native-protocol-unix socket=" + d + "/native auth-anonymous=1",
            "-L", "module-null-source source_name=mic", "-L", "module-null-sink sink_name=out"});
        ASSERT_TRUE(server->running());
        // Waits up to 100 times 50 ms, 5 seconds, for the socket; the process runs before it can
        // take connections.
        for (int i = 0; i < 100 && !fs::exists(d + "/native"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(d + "/native"));
    }
    void TearDown() override
    {
        // Stopped first, while its folder and variables are still in place.
        server.reset();
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
        unsetenv("PULSE_STATE_PATH");
        setenv("HOME", oldHome.c_str(), 1);
    }
    // Waits for the check to give `want`, as a new stream takes a moment to show.
    static bool becomes(bool want)
    {
        // Up to 50 tries with 50 ms between them, so about 2.5 seconds of pauses besides the
        // checks themselves. It returns at the first match.
        for (int i = 0; i < 50; ++i) {
            if (X11CallSensors::micInUseNow(2000) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    QTemporaryDir dir;
    std::string oldHome;
    std::unique_ptr<Child> server;
};

TEST_F(PulseServer, OnlyRecordingFromARealInputCounts)
{
    EXPECT_FALSE(X11CallSensors::micInUseNow(2000)) << "nothing records";
    {
        Child monitor({"parecord", "--device=out.monitor", "/dev/null"});
        // A fixed pause, because becomes(false) would succeed at once, before the recorder's
        // stream could have shown up.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(X11CallSensors::micInUseNow(2000)) << "recording what is played is not a microphone";
    }
    {
        Child recorder({"parecord", "--device=mic", "/dev/null"});
        EXPECT_TRUE(becomes(true));

        X11CallSensors sensors;
        // This call sets off the check and its answer is ignored; the one after waitForChecks()
        // has the result.
        sensors.isMicInUse();
        sensors.waitForChecks();
        EXPECT_TRUE(sensors.isMicInUse());
    }
    EXPECT_TRUE(becomes(false)) << "the recorder has stopped";
}

// The check speaks to the server itself: no sound library is loaded for it.
TEST_F(PulseServer, AskingLoadsNoSoundLibrary)
{
    Child recorder({"parecord", "--device=mic", "/dev/null"});
    EXPECT_TRUE(becomes(true));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int lines = 0;
    while (std::getline(maps, line)) {
        ++lines;
        EXPECT_EQ(line.find("/libpulse"), std::string::npos) << line;
    }
    // Without this, a maps file that could not be read would let the test pass with nothing looked
    // at.
    EXPECT_GT(lines, 0);
}

// With both programs installed, the desktop decides: KDE gets systemsettings, and "ubuntu:GNOME"
// is recognised by its GNOME part. A desktop such as openbox takes what is there, and with nothing
// installed the program stays empty.
TEST(AccessibilitySettings, PrefersTheRunningDesktopAndFallsBackToAnyInstalled)
{
    const auto installed = [](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* n : names)
            list << QString::fromLatin1(n);
        // Captured by value, since the returned function outlives the local list.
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
