/*
 * Checks the voice recorder against a fake audio input, so the length of a recording depends on
 * the samples fed and not on real time. Small helpers build WAV files byte by byte for a table of
 * lengths and malformed headers. The fixture points XDG_RUNTIME_DIR at a fresh folder, where
 * recordings are found by their mwdr-voice- prefix. A test toggles the recorder, waits for the
 * device check, feeds sound and ends by toggle, cancel, limit or device failure. It then compares
 * what onFinish received, what problem() reports and whether a file remains.
 */
#include "ask/VoiceRecorder.h"
#include "platform/fake/FakeAudioInput.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// WAV numbers are little-endian whatever the host uses: 16000 becomes the bytes 80 3E 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian<quint32>(v, b.data());
    return b;
}
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian<quint16>(v, b.data());
    return b;
}
// The id must have four characters, hence the space in "fmt ". A given size replaces the true one,
// so a header can lie about its body. No padding is added, so a caller with an odd body appends
// the extra byte itself.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> size = std::nullopt)
{
    return QByteArray(id, 4) + le32(size.value_or(quint32(body.size()))) + body;
}
// These are the 16 bytes of a basic format chunk. The byte rate is passed in and not computed, so
// a row can get it wrong: for 16-bit mono at 16000 Hz the right value is 32000. The block size is
// always written for two-byte samples.
QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint32 byteRate, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(byteRate) + le16(quint16(channels * 2)) + le16(bits);
}
// The size covers "WAVE" and the chunks but not the first 8 bytes. For the plain row below that is
// 4 + 24 + 64008 = 64036.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

AskConfig::Audio audio(double maxSeconds = 3, double minSeconds = 0.5, double rate = 16000)
{
    AskConfig::Audio a;
    a.maxSeconds = maxSeconds;
    a.minSeconds = minSeconds;
    a.sampleRate = rate;
    return a;
}

QStringList voiceFiles(const QString& dir)
{
    return QDir(dir).entryList({"mwdr-voice-*"}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(WavSeconds, MeasuresOnly16BitPcm)
{
    const QByteArray pcm16k = fmt(1, 1, 16000, 32000, 16);
    // The extension is 22 bytes: valid bits, channel mask and a 16-byte subformat that begins with
    // the tag 1 for PCM. The rest of the subformat is zero here, so the reader must go by its
    // first two bytes.
    QByteArray extensible = fmt(0xFFFE, 1, 16000, 32000, 16) + le16(22) + le16(16) + le32(4) + le16(1)
        + QByteArray(14, 0);
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<double> seconds;
    };
    // At 32000 bytes a second, the first row has 16000 bytes present and so lasts 0.5 s. A format
    // chunk alone makes only 36 bytes, so the row cut at 43 stays below the minimum. The huge
    // chunk row has 84 bytes, enough to pass that minimum and reach the chunk whose size would
    // wrap a 32-bit offset.
    const Row rows[] = {
        // The shorter of the data size and the bytes present counts.
        {"overstated data size", riff(chunk("fmt ", pcm16k) + chunk("data", QByteArray(16000, 0), 32000)), 0.5},
        {"plain", riff(chunk("fmt ", pcm16k) + chunk("data", QByteArray(64000, 0))), 2.0},
        {"odd chunk padded", riff(chunk("LIST", "abc") + QByteArray(1, 0) + chunk("fmt ", pcm16k) + chunk("data", QByteArray(32000, 0))), 1.0},
        {"extensible PCM", riff(chunk("fmt ", extensible) + chunk("data", QByteArray(32000, 0))), 1.0},
        {"data before fmt", riff(chunk("data", QByteArray(32000, 0)) + chunk("fmt ", pcm16k)), std::nullopt},
        {"8-bit", riff(chunk("fmt ", fmt(1, 1, 16000, 16000, 8)) + chunk("data", QByteArray(32000, 0))), std::nullopt},
        {"float", riff(chunk("fmt ", fmt(3, 1, 16000, 32000, 16)) + chunk("data", QByteArray(32000, 0))), std::nullopt},
        {"wrong byte rate", riff(chunk("fmt ", fmt(1, 1, 16000, 30000, 16)) + chunk("data", QByteArray(32000, 0))), std::nullopt},
        {"short fmt", riff(chunk("fmt ", pcm16k.left(14)) + chunk("data", QByteArray(32000, 0))), std::nullopt},
        {"not RIFF", "RIFX" + riff(chunk("fmt ", pcm16k) + chunk("data", QByteArray(32000, 0))).mid(4), std::nullopt},
        {"under 44 bytes", riff(chunk("fmt ", pcm16k)).left(43), std::nullopt},
        {"huge chunk size", riff(chunk("fmt ", pcm16k) + chunk("JUNK", "", 0xFFFFFFFFu) + QByteArray(40, 0)), std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VoiceRecorder::wavSeconds(r.bytes), r.seconds) << r.name;
}

// GoogleTest builds a new fixture for each test, so the folder is empty and the fake input is in
// its initial state every time.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    // Starts and waits for the device check.
    void startRecording(VoiceRecorder& r)
    {
        r.toggle();
        // The wait ends on success or on a problem, and its result is dropped, so the test has to
        // check which one it got.
        testsupport::waitUntil([&] { return r.recording() || r.problem(); }, 2000);
    }

    QTemporaryDir runtime;
    FakeAudioInput input;
};

TEST_F(RecorderTest, DeliversARecordingInAPrivateFileThatIsThenGone)
{
    VoiceRecorder r(audio(), &input);
    // Keeping each call in a list tells a missing delivery, a double one and an empty one apart.
    std::vector<std::optional<QByteArray>> delivered;
    r.onFinish = [&](std::optional<QByteArray> b) { delivered.push_back(b); };
    startRecording(r);
    ASSERT_TRUE(r.recording());
    EXPECT_EQ(input.rate, 16000);
    const QString file = r.currentFile();
    EXPECT_TRUE(file.startsWith(runtime.path() + "/mwdr-voice-"));
    EXPECT_TRUE(file.endsWith(".wav"));
    struct stat st {};
    // A symbolic link would be reported as itself here and not followed to its target.
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // 1.25 s is 20000 samples, above the minimum of 0.5 s and below the limit of 3 s.
    input.feedSeconds(1.25);
    testsupport::waitUntil([&] { return r.elapsed() > 1.2; }, 2000);
    EXPECT_DOUBLE_EQ(r.elapsed(), 1.25);
    r.toggle();
    EXPECT_FALSE(r.recording());
    EXPECT_FALSE(input.running);
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0]);
    EXPECT_EQ(VoiceRecorder::wavSeconds(*delivered[0]), 1.25);
    EXPECT_FALSE(r.problem());
    EXPECT_TRUE(voiceFiles(runtime.path()).isEmpty());
}

TEST_F(RecorderTest, EndsOfARecording)
{
    // Too short: nothing delivered, no problem.
    {
        VoiceRecorder r(audio(), &input);
        int calls = 0;
        // Starts with a value, so an empty result can only come from the callback.
        std::optional<QByteArray> got = QByteArray("x");
        r.onFinish = [&](std::optional<QByteArray> b) { ++calls; got = b; };
        startRecording(r);
        input.feedSeconds(0.25);
        r.toggle();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(got);
        EXPECT_FALSE(r.problem());
    }
    // The limit stops it by itself at exactly maxSeconds, and delivers.
    {
        VoiceRecorder r(audio(2), &input);
        std::optional<QByteArray> got;
        r.onFinish = [&](std::optional<QByteArray> b) { got = b; };
        startRecording(r);
        // Together 3 s are fed against a limit of 2 s: the second block is used for its first 0.5
        // s and the rest is dropped.
        input.feedSeconds(1.5);
        input.feedSeconds(1.5);
        EXPECT_FALSE(r.recording());
        EXPECT_FALSE(input.running);
        ASSERT_TRUE(got);
        EXPECT_EQ(VoiceRecorder::wavSeconds(*got), 2.0);
    }
    // Cancel: nothing delivered, no problem, no file.
    {
        VoiceRecorder r(audio(), &input);
        int calls = 0;
        r.onFinish = [&](std::optional<QByteArray>) { ++calls; };
        startRecording(r);
        // One second would be long enough to deliver, so the silence below is due to the cancel.
        input.feedSeconds(1);
        r.cancel();
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(r.problem());
        EXPECT_FALSE(r.recording());
    }
    // The device goes away mid-recording.
    {
        VoiceRecorder r(audio(), &input);
        int calls = 0;
        // A failure still calls back once, without the sound received so far. Cancelling, in
        // contrast, does not call back at all.
        r.onFinish = [&](std::optional<QByteArray> b) { ++calls; EXPECT_FALSE(b); };
        startRecording(r);
        input.feedSeconds(1);
        input.fail();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(r.problem(), VoiceRecorder::Problem::unavailable);
        EXPECT_EQ(r.detail(), "no file");
    }
    EXPECT_TRUE(voiceFiles(runtime.path()).isEmpty());
}

TEST_F(RecorderTest, StartsThatDoNotRecord)
{
    // No input device.
    input.device = false;
    VoiceRecorder none(audio(), &input);
    startRecording(none);
    EXPECT_EQ(none.problem(), VoiceRecorder::Problem::noDevice);
    // The device check comes first, so the input was never asked to start.
    EXPECT_EQ(input.starts, 0);
    input.device = true;

    // The device refuses to start: the file made for it is removed.
    input.startResult = AudioInput::Start::Failed;
    VoiceRecorder failing(audio(), &input);
    startRecording(failing);
    EXPECT_EQ(failing.problem(), VoiceRecorder::Problem::unavailable);
    EXPECT_EQ(failing.detail(), "record false");
    EXPECT_FALSE(failing.recording());
    EXPECT_TRUE(voiceFiles(runtime.path()).isEmpty());
    input.startResult = AudioInput::Start::Started;

    // A second toggle while starting does nothing; a cancel then prevents the start.
    VoiceRecorder r(audio(), &input);
    // All three calls run before the event loop turns, so the device check is still pending when
    // the cancel arrives.
    r.toggle();
    r.toggle();
    r.cancel();
    // The condition is never true, so this runs events for the full 100 ms and gives a start that
    // was wrongly kept the time to show itself.
    testsupport::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(r.recording());
    EXPECT_EQ(input.starts, 1); // only the failing one above
    // The next start is not held back by the old cancel.
    startRecording(r);
    EXPECT_TRUE(r.recording());
    r.cancel();
}

TEST_F(RecorderTest, FileGoesToTheRuntimeFolderWhenThereIsOne)
{
    // Without a runtime folder the recording goes to the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    // The variable is read on each call and not remembered, so the change below takes effect at
    // once.
    EXPECT_EQ(VoiceRecorder::temporaryFolder(), QDir::tempPath());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(VoiceRecorder::temporaryFolder(), runtime.path());
}
