#pragma once
// The one question service: checks a question, picks the road (the relay's own
// access or the user's key), runs one request through the relay client and
// publishes the outcome. Main thread only; it never throws to its callers.
#include "ask/AskClient.h"
#include "ask/AskFailure.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AskService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool readingLink READ readingLink NOTIFY readingLinkChanged)
public:
    struct State {
        enum class Kind { Idle, Loading, Answer, Failed };
        Kind kind = Kind::Idle;
        QString text;        // Answer
        AskFailure failure;  // Failed

        static State idle() { return {}; }
        static State loading() { return {Kind::Loading, {}, {}}; }
        static State answer(const QString& t) { return {Kind::Answer, t, {}}; }
        static State failed(AskFailure f) { return {Kind::Failed, {}, f}; }
        bool isLoading() const { return kind == Kind::Loading; }
        friend bool operator==(const State& a, const State& b)
        {
            if (a.kind != b.kind)
                return false;
            if (a.kind == Kind::Answer)
                return a.text == b.text;
            if (a.kind == Kind::Failed)
                return a.failure == b.failure;
            return true;
        }
    };

    static AskService& shared();
    AskService() = default;

    const State& state() const { return state_; }
    void setState(const State& s);
    const std::optional<qint64>& remaining() const { return remaining_; }
    bool readingLink() const { return readingLink_; }
    const std::optional<QString>& heard() const { return heard_; }
    void setHeard(const std::optional<QString>& h);
    // The request of the last question started; null once it ended.
    AskCall* task() const { return task_; }
    // Cancels the running request: it publishes nothing but readingLink = false.
    void cancelTask();

    // A typed question or a quick-ask chip.
    void send(const QString& question, const std::optional<QString>& context);
    // The common road of every question; the chat bar calls it for voice.
    void perform(const QString& question, const std::optional<QString>& context,
                 const std::optional<QByteArray>& audio);

    // The own-key test of the Ask settings: the text to show, through `done`.
    static void test(const QString& provider, const QString& model, const QString& key,
                     std::function<void(QString)> done);

    // Remaining hosted questions from a reply's counts: never below 0, no overflow.
    static qint64 remainingFrom(qint64 used, qint64 limit);

signals:
    void stateChanged();
    void remainingChanged();
    void readingLinkChanged();
    void heardChanged();

private:
    void setRemaining(std::optional<qint64> r);
    void setReadingLink(bool on);

    State state_;
    std::optional<qint64> remaining_;
    bool readingLink_ = false;
    std::optional<QString> heard_;
    QPointer<AskCall> task_;
    bool reading_ = false; // inside a keyring read that runs the event loop
};
