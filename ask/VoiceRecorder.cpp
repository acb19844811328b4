/*
 * Drives one recording from the device check to finished WAV bytes. start() defers to the event
 * loop, begin() creates the file and starts the input, and samples() appends chunks up to the byte
 * limit. A second toggle(), the limit, an input failure and cancel() all go through stopInput()
 * and then finished(), which completes the header, reads the file back, deletes it and reports
 * through onFinish unless cancelled. dataBytes_ is the shared count behind the write position, the
 * limit and the elapsed time.
 */
#include "ask/VoiceRecorder.h"

#include "platform/AudioInput.h"
#include "platform/Platform.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kHeaderBytes = 44;

// Builds the fixed 44-byte header that samples are written after. The RIFF size leaves out its own
// first 8 bytes, hence 36 + dataBytes: 32000 bytes of sound give 32036. At 16000 samples a second
// the byte rate is 32000.
QByteArray wavHeader(quint32 sampleRate, quint32 dataBytes)
{
    QByteArray h(kHeaderBytes, '\0');
    auto put32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
    auto put16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);             // PCM
    put16(22, 1);             // mono
    put32(24, sampleRate);
    put32(28, sampleRate * 2); // byte rate
    put16(32, 2);             // block align
    put16(34, 16);            // bits
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

// pwrite may store less than asked, so the loop carries on from what was done. The explicit
// position lets finished() rewrite the header at 0 without any seeking.
bool writeAt(int fd, const QByteArray& bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

VoiceRecorder::VoiceRecorder(const AskConfig::Audio& audio, AudioInput* input, QObject* parent)
    : QObject(parent)
    , audio_(audio)
    , input_(input ? input : &Platform::audioInput())
{
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!recording_)
            return;
        // Time is derived from stored bytes, two per sample, not from a wall clock, so it agrees
        // with the length of the file.
        elapsed_ = double(dataBytes_) / (settings(audio_).sampleRate * 2);
        emit elapsedChanged();
    });
}

// Marking the recording as cancelled keeps finished() from calling onFinish while the owner may be
// going away, yet the file is still closed and deleted.
VoiceRecorder::~VoiceRecorder()
{
    if (recording_) {
        cancelled_ = true;
        stopInput();
        finished(false);
    }
}

VoiceRecorder::Settings VoiceRecorder::settings(const AskConfig::Audio& audio)
{
    Settings s;
    s.sampleRate = audio.sampleRate;
    return s;
}

QString VoiceRecorder::temporaryFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    return QDir::tempPath();
}

// Whole samples times two bytes, so the limit is always even: 2.5 seconds at 16000 give 40000
// samples and 80000 bytes. The cap of 1e9 samples keeps the size within the header's 32-bit
// fields.
qint64 VoiceRecorder::maxDataBytes() const
{
    const double samples = std::floor(std::max(0.0, audio_.maxSeconds) * audio_.sampleRate);
    return qint64(std::min(samples, 1e9)) * 2;
}

void VoiceRecorder::setProblem(std::optional<Problem> p, std::optional<QString> d)
{
    problem_ = p;
    detail_ = std::move(d);
    emit problemChanged();
}

void VoiceRecorder::toggle()
{
    if (!recording_) {
        start();
        return;
    }
    cancelled_ = false;
    stopInput();
    finished(!writeFailed_);
}

void VoiceRecorder::cancel()
{
    // Nothing is open yet during the deferred start, so the wish is just noted and the pending
    // callback drops the start.
    if (starting_) {
        abortStart_ = true;
        return;
    }
    if (!recording_)
        return;
    cancelled_ = true;
    stopInput();
    finished(false);
}

void VoiceRecorder::start()
{
    if (starting_ || recording_)
        return;
    starting_ = true;
    abortStart_ = false;
    setProblem(std::nullopt, std::nullopt);
    // Linux asks no microphone permission; the device check runs on the next
    // turn of the event loop, as a permission answer would.
    QTimer::singleShot(0, this, [this] {
        if (!input_->hasInputDevice()) {
            setProblem(Problem::noDevice, std::nullopt);
        } else if (abortStart_) {
            abortStart_ = false;
        } else {
            begin();
        }
        starting_ = false;
    });
}

// Any failure here must leave no file and no open descriptor behind. The members take over both
// before the input starts, and are reset again if it does not.
void VoiceRecorder::begin()
{
    const QString path = temporaryFolder() + QStringLiteral("/mwdr-voice-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    // Exclusive, private and never through a link: the recording is the user's voice.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setProblem(Problem::unavailable, QStringLiteral("recorder %1").arg(errno));
        return;
    }
    const auto rate = quint32(audio_.sampleRate);
    auto abandon = [&](std::optional<Problem> p, std::optional<QString> d) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        setProblem(p, d);
    };
    // The length is still unknown, so a header with zero data bytes holds the place.
    if (!writeAt(fd, wavHeader(rate, 0), 0)) {
        abandon(Problem::unavailable, QStringLiteral("record false"));
        return;
    }
    // Drops connections left from an earlier recording, which would otherwise deliver each chunk
    // twice.
    disconnect(input_, nullptr, this, nullptr);
    connect(input_, &AudioInput::pcm, this, &VoiceRecorder::samples);
    connect(input_, &AudioInput::failed, this, [this](const QString&) {
        if (!recording_)
            return;
        stopInput();
        finished(false);
    });
    fd_ = fd;
    filePath_ = path;
    dataBytes_ = 0;
    writeFailed_ = false;
    QString detail;
    const AudioInput::Start started = input_->start(int(rate), &detail);
    if (started != AudioInput::Start::Started) {
        disconnect(input_, nullptr, this, nullptr);
        // The members let go first, because abandon() closes the descriptor and deletes the file
        // through its own copies.
        fd_ = -1;
        filePath_.clear();
        // A file made for a start that failed is not left behind.
        if (started == AudioInput::Start::NoDevice)
            abandon(Problem::noDevice, std::nullopt);
        else
            abandon(Problem::unavailable, QStringLiteral("record false"));
        return;
    }
    cancelled_ = false;
    elapsed_ = 0;
    emit elapsedChanged();
    // Set only after the input has started: until then samples() and the failure handler ignore
    // whatever arrives, and the result of start() alone decides.
    recording_ = true;
    emit recordingChanged();
    timer_.start();
}

void VoiceRecorder::samples(const QByteArray& pcm)
{
    if (!recording_ || fd_ < 0)
        return;
    // With a limit of 80000 bytes and 79996 stored, a chunk of 10 bytes is cut to 4, and the check
    // below then ends the recording.
    const qint64 room = maxDataBytes() - dataBytes_;
    const QByteArray take = pcm.left(qsizetype(std::max<qint64>(0, room)) & ~qsizetype(1));
    if (!take.isEmpty()) {
        if (writeAt(fd_, take, off_t(kHeaderBytes + dataBytes_)))
            dataBytes_ += take.size();
        else
            writeFailed_ = true;
    }
    // The limit is counted in bytes, so the recording stops at exactly maxSeconds.
    if (writeFailed_ || dataBytes_ >= maxDataBytes()) {
        const bool ok = !writeFailed_;
        stopInput();
        finished(ok);
    }
}

void VoiceRecorder::stopInput()
{
    // Disconnecting first means that signals emitted by stop() find no slot here and cannot enter
    // finished() a second time.
    disconnect(input_, nullptr, this, nullptr);
    input_->stop();
}

// `ok` says whether the sound is worth reading back; closing and deleting happen either way. The
// members are cleared before onFinish runs, so the callback finds the recorder idle and may call
// start().
void VoiceRecorder::finished(bool ok)
{
    timer_.stop();
    if (recording_) {
        elapsed_ = double(dataBytes_) / (audio_.sampleRate * 2);
        emit elapsedChanged();
    }
    recording_ = false;
    emit recordingChanged();
    const QString path = filePath_;
    filePath_.clear();
    const int fd = fd_;
    fd_ = -1;

    QByteArray bytes;
    bool readable = false;
    if (fd >= 0) {
        // The header learns the real length only now.
        const bool patched = writeAt(fd, wavHeader(quint32(audio_.sampleRate), quint32(dataBytes_)), 0);
        const bool closed = ::close(fd) == 0;
        // A close can report a late write error, so the file is read only if that succeeded too.
        if (ok && patched && closed)
            readable = SafeFile::read(path, kHeaderBytes + maxDataBytes(), &bytes) == SafeFile::ReadStatus::Ok;
    }
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());

    if (cancelled_) {
        cancelled_ = false;
        return;
    }
    if (ok && readable) {
        const double seconds = wavSeconds(bytes).value_or(0);
        // A recording below minSeconds is handed over as nullopt without setting a problem, which
        // tells it apart from a failure.
        if (onFinish)
            onFinish(seconds >= audio_.minSeconds ? std::optional<QByteArray>(bytes) : std::nullopt);
        return;
    }
    setProblem(Problem::unavailable, QStringLiteral("no file"));
    if (onFinish)
        onFinish(std::nullopt);
}

// Walks the chunks after the 12-byte RIFF header until "data" and divides its bytes by the byte
// rate: 48000 bytes at 32000 a second are 1.5 seconds. Anything but 16-bit PCM yields nullopt, as
// does a "data" chunk that comes before "fmt ".
std::optional<double> VoiceRecorder::wavSeconds(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const quint64 n = quint64(bytes.size());
    if (n < 44)
        return std::nullopt;
    if (std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return std::nullopt;
    quint64 offset = 12;
    quint32 byteRate = 0;
    bool pcm16 = false;
    for (;;) {
        // Guarantees that the 8 bytes of chunk name and size can be read. Offsets are 64-bit, so a
        // huge size field cannot wrap around.
        if (offset > n || n - offset < 8)
            return std::nullopt;
        const uchar* id = b + offset;
        const quint32 size = qFromLittleEndian<quint32>(b + offset + 4);
        const quint64 body = offset + 8;
        const quint64 present = n - body;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (size < 16 || present < 16)
                return std::nullopt;
            quint16 tag = qFromLittleEndian<quint16>(b + body);
            const quint16 channels = qFromLittleEndian<quint16>(b + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(b + body + 4);
            byteRate = qFromLittleEndian<quint32>(b + body + 8);
            const quint16 bits = qFromLittleEndian<quint16>(b + body + 14);
            // The extensible format keeps the real format tag in the first two bytes of its
            // subformat field, 24 bytes into the chunk.
            if (tag == 0xFFFE && size >= 40 && present >= 26)
                tag = qFromLittleEndian<quint16>(b + body + 24);
            pcm16 = tag == 1 && bits == 16 && channels > 0 && rate > 0
                && quint64(byteRate) == quint64(rate) * channels * 2;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (byteRate == 0 || !pcm16)
                return std::nullopt;
            // In a truncated file the size field promises more than is there, so the smaller
            // number counts.
            return double(std::min<quint64>(present, size)) / byteRate;
        }
        // RIFF pads chunks to even length: a size of 5 moves the offset by 8 + 5 + 1.
        offset = body + size + (size & 1);
    }
}
