// The recorder on a real sound server: a private PulseAudio whose default input
// plays a 440 Hz tone.
#include "ask/VoiceRecorder.h"
#include "platform/x11/LazyAudioInput.h"
#include "platform/x11/audio/QtAudioInput.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Only the limit changes between tests. At 16000 Hz, 16-bit mono takes 32000 bytes a second, and
// half a second is the shortest recording that is delivered.
AskConfig::Audio audio(double maxSeconds)
{
    AskConfig::Audio a;
    a.maxSeconds = maxSeconds;
    a.minSeconds = 0.5;
    a.sampleRate = 16000;
    return a;
}

// Python's own wave module reads the file, and zero crossings give the tone.
QJsonObject inspect(const QByteArray& wav, const QString& dir)
{
    // The name is fixed, and opening for writing truncates, so a second call replaces the first
    // file.
    const QString path = dir + "/check.wav";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
    f.close();
    QProcess py;
    // The script is passed as an argument and sees the path as sys.argv[1]. A sine crosses zero
    // twice in each period, so 2 s at 440 Hz give about 1760 crossings, and 1760 / 2 / 2 is 440
    // again.
    py.start("python3", {"-c", R"PY(
import json, struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
s = struct.unpack("<%dh" % n, w.readframes(n))
cross = sum(1 for a, b in zip(s, s[1:]) if (a < 0) != (b < 0))
secs = n / w.getframerate()
print(json.dumps({"channels": w.getnchannels(), "width": w.getsampwidth(), "rate": w.getframerate(),
                  "seconds": secs, "hz": cross / 2 / secs if secs else 0}))
)PY", path});
    // If Python is missing or rejects the file there is no JSON to parse. The object is then empty
    // and its numbers read as 0, so the caller's checks fail.
    py.waitForFinished(10000);
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

} // namespace

// One server process and one temporary folder serve the whole suite. With MEWDRIFT_NO_SOUND_SERVER
// set neither is created and dir stays null, so a test here must skip before it uses dir.
class VoicePulse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsSet("MEWDRIFT_NO_SOUND_SERVER"))
            return;
        dir = new QTemporaryDir;
        const QString d = dir->path();
        // These are set before the server starts because the child process inherits them. The
        // client library in this process and pactl read them too, and so reach the private socket
        // and not the desktop's own server.
        qputenv("PULSE_RUNTIME_PATH", (d + "/run").toUtf8());
        qputenv("PULSE_STATE_PATH", (d + "/state").toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + d + "/native").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (d + "/xdg").toUtf8());
        QDir().mkpath(d + "/xdg");
        // A runtime folder is meant to be open to its owner only. The tests also look for the
        // recorder's files here.
        QFile::setPermissions(d + "/xdg", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        server = new QProcess;
        server->setProcessChannelMode(QProcess::ForwardedChannels);
        // With -n no default modules are loaded, so the tone is the only real source. Without
        // daemonizing the server stays our child and can be killed through QProcess, and the idle
        // time of -1 keeps it running while no client is connected.
        server->start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                        "--log-target=stderr", "--log-level=error", "-L",
                                        "module-native-protocol-unix socket=" + d + "/native auth-anonymous=1", "-L",
                                        "module-null-sink sink_name=out", "-L",
                                        "module-sine-source source_name=tone rate=16000 frequency=440"});
        // The socket file shows that the server is ready for clients. Its path must match the one
        // given to the protocol module above.
        testsupport::waitUntil([&] { return QFile::exists(d + "/native"); }, 10000);
        // This needs the socket, so it comes after the wait. The recorder opens the default input,
        // which has to be the tone.
        QProcess::execute("pactl", {"set-default-source", "tone"});
    }
    static void TearDownTestSuite()
    {
        // The server is null when the suite was skipped. Waiting after the kill makes sure the
        // process has ended before its QProcess and the folder with its socket go.
        if (server) {
            server->kill();
            server->waitForFinished();
        }
        delete server;
        delete dir;
    }
    static inline QTemporaryDir* dir = nullptr;
    static inline QProcess* server = nullptr;
};

TEST_F(VoicePulse, RecordsTheToneForAsLongAsAsked)
{
    if (qEnvironmentVariableIsSet("MEWDRIFT_NO_SOUND_SERVER"))
        GTEST_SKIP();
    ASSERT_TRUE(QFile::exists(dir->path() + "/native")) << "pulseaudio did not start";
    QtAudioInput input;
    ASSERT_TRUE(input.hasInputDevice());
    QList<QByteArray> chunks;
    QObject::connect(&input, &AudioInput::pcm, [&](const QByteArray& c) { chunks.append(c); });
    VoiceRecorder r(audio(10), &input);
    std::optional<QByteArray> got;
    int calls = 0;
    r.onFinish = [&](std::optional<QByteArray> b) { ++calls; got = b; };
    QElapsedTimer t;
    t.start();
    r.toggle();
    // The toggle returns before recording has begun. Waiting for either outcome lets a failure end
    // the wait at once instead of at the timeout, and guarantees that problem() holds a value
    // where the next line prints it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.recording() || r.problem(); }, 5000));
    ASSERT_TRUE(r.recording()) << int(*r.problem());
    const qint64 startMs = t.elapsed();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.currentFile()).constData(), &st), 0);
    // Recorded speech must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(r.currentFile().startsWith(dir->path() + "/xdg/"));
    testsupport::waitUntil([&] { return r.elapsed() >= 2.0; }, 8000);
    EXPECT_GE(chunks.size(), 2) << "samples must arrive while recording, not in one piece at the end";
    // Read before the toggle, which ends the recording.
    const double elapsedAtStop = r.elapsed();
    r.toggle();
    // No wait is needed: the stopping toggle calls onFinish before it returns.
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(got);
    const QJsonObject info = inspect(*got, dir->path());
    EXPECT_EQ(info["channels"].toInt(), 1);
    EXPECT_EQ(info["width"].toInt(), 2);
    EXPECT_EQ(info["rate"].toInt(), 16000);
    // The test tone arrives in blocks of up to a second or two, so the length is
    // what had arrived when the clock passed 2 s, to the sample.
    EXPECT_GE(info["seconds"].toDouble(), 2.0);
    EXPECT_NEAR(info["seconds"].toDouble(), elapsedAtStop, 0.3);
    EXPECT_NEAR(info["hz"].toDouble(), 440, 10);
    std::printf("voice: start latency %lld ms, recorded %.3f s, tone %.1f Hz\n", static_cast<long long>(startMs),
        info["seconds"].toDouble(), info["hz"].toDouble());
    // By the time the recording has been delivered its file is gone. The pattern must match the
    // recorder's own file names.
    EXPECT_TRUE(QDir(dir->path() + "/xdg").entryList({"mwdr-voice-*"}, QDir::Files).isEmpty());
}

TEST_F(VoicePulse, StopsByItselfAtTheLimitAndCancelLeavesNothing)
{
    if (qEnvironmentVariableIsSet("MEWDRIFT_NO_SOUND_SERVER"))
        GTEST_SKIP();
    QtAudioInput input;
    VoiceRecorder r(audio(1), &input);
    std::optional<QByteArray> got;
    r.onFinish = [&](std::optional<QByteArray> b) { got = b; };
    r.toggle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.recording(); }, 5000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !r.recording(); }, 8000));
    ASSERT_TRUE(got);
    // The length is exact although sound arrives in larger blocks: the recorder cuts at the limit,
    // here 16000 samples or 32000 bytes.
    EXPECT_DOUBLE_EQ(*VoiceRecorder::wavSeconds(*got), 1.0);

    // A second recorder on the same input also shows that the input can be started again after it
    // was stopped by the limit.
    VoiceRecorder c(audio(10), &input);
    int calls = 0;
    c.onFinish = [&](std::optional<QByteArray>) { ++calls; };
    c.toggle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.recording(); }, 5000));
    // Going past the minimum length means that only the cancel can be the reason why nothing is
    // delivered.
    testsupport::waitUntil([&] { return c.elapsed() > 0.5; }, 5000);
    c.cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QDir(dir->path() + "/xdg").entryList({"mwdr-voice-*"}, QDir::Files).isEmpty());
}

// The program's own microphone: the module found in the build tree, loaded on
// first use, recording through the proxy.
TEST_F(VoicePulse, TheModuleLoadsOnFirstUseAndRecordsThroughTheProxy)
{
    if (qEnvironmentVariableIsSet("MEWDRIFT_NO_SOUND_SERVER"))
        GTEST_SKIP();
    LazyAudioInput input;
    input.stop(); // a stop before any start loads nothing
    EXPECT_FALSE(input.loaded());
    // Asking for a device is what loads the module, as the two loaded() checks around it show.
    ASSERT_TRUE(input.hasInputDevice());
    ASSERT_TRUE(input.loaded());
    int chunks = 0;
    // The connection is to the proxy, so a count above zero means it passes on the samples of the
    // module behind it.
    QObject::connect(&input, &AudioInput::pcm, [&](const QByteArray&) { ++chunks; });
    VoiceRecorder r(audio(1), &input);
    std::optional<QByteArray> got;
    r.onFinish = [&](std::optional<QByteArray> b) { got = b; };
    r.toggle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.recording() || r.problem(); }, 5000));
    ASSERT_TRUE(r.recording()) << int(*r.problem());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !r.recording(); }, 8000));
    ASSERT_TRUE(got);
    EXPECT_GE(chunks, 2);
    EXPECT_DOUBLE_EQ(*VoiceRecorder::wavSeconds(*got), 1.0);
    EXPECT_NEAR(inspect(*got, dir->path())["hz"].toDouble(), 440, 10);
}

// Without the module there is no microphone, whatever the sound server has.
TEST(LazyAudioInput, AMissingModuleMeansNoMicrophone)
{
    // Two candidates that must both be passed over: a path where nothing exists and a file that
    // exists but cannot be loaded as a library.
    QTemporaryDir empty;
    const QString notAModule = empty.path() + "/libmewdrift-audio.so";
    QFile f(notAModule);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an ELF file");
    f.close();
    LazyAudioInput input({empty.path() + "/missing.so", notAModule});
    EXPECT_FALSE(input.hasInputDevice());
    EXPECT_FALSE(input.loaded());
    VoiceRecorder r(audio(10), &input);
    r.toggle();
    // The missing device is reported as a problem after the toggle, not by the toggle itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.problem().has_value(); }, 5000));
    EXPECT_EQ(r.problem(), VoiceRecorder::Problem::noDevice);
    EXPECT_FALSE(r.recording());
}

// Run with no sound server at all (a separate test entry).
TEST(VoiceNoServer, NoDevice)
{
    // The reverse of the check in the other tests: this one runs only when the variable is set, so
    // a single run never covers both.
    if (!qEnvironmentVariableIsSet("MEWDRIFT_NO_SOUND_SERVER"))
        GTEST_SKIP();
    QtAudioInput input;
    VoiceRecorder r(audio(10), &input);
    r.toggle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return r.problem().has_value(); }, 10000));
    EXPECT_EQ(r.problem(), VoiceRecorder::Problem::noDevice);
}
