#pragma once
// The chat bar inside the Ask panel: quick-menu toggle, editor, microphone,
// send and close in one row, the quick menu of ready-made questions, and the
// status line with the one most pressing thing about the question. Built anew
// each time the panel opens; the service, the settings and the recorder
// outlive it. The decisions are TalkRules'; this is the view around them.
#include "ask/AskService.h"
#include "ask/AskSettings.h"
#include "ask/TalkRules.h"
#include "ask/VoiceRecorder.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class ChatTextView;
class QGridLayout;
class QVBoxLayout;

// A round symbol button of the input row, or a plain one without a circle.
class RoundButton final : public QAbstractButton {
    Q_OBJECT
public:
    RoundButton(QString symbol, bool filled, bool circle, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setFilled(bool filled);
    QString symbol() const { return symbol_; }
    bool filled() const { return filled_; }
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    bool filled_;
    bool circle_;
};

// A quick-menu row: a symbol and a title on a highlight that follows the
// pointer (HoverRowStyle).
class HoverRow final : public QAbstractButton {
    Q_OBJECT
public:
    HoverRow(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    bool hovered() const { return hover_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString symbol_;
    bool hover_ = false;
};

class TalkBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kOuter = 4; // around the card: 428 in all

    struct Callbacks {
        std::function<TalkRules::ContextTexts()> readContext;
        std::function<void(const std::optional<QString>&)> speak;
        std::function<void()> close;
        std::function<void()> openSettings;
        std::function<void(QSize)> resized;
    };

    TalkBar(TalkRules::ContextTexts context, VoiceRecorder& voice, Callbacks callbacks, QWidget* parent = nullptr,
            AskService* service = nullptr, AskSettings* settings = nullptr);
    ~TalkBar() override;

    // View state.
    QString text() const { return text_; }
    void setText(const QString& text);
    bool showQuick() const { return showQuick_; }
    void setShowQuick(bool on);
    bool axBlocked() const { return axBlocked_; }
    bool voiceTooShort() const { return voiceTooShort_; }
    bool copied() const { return copied_; }
    QString lastSent() const { return lastSent_; }
    int focusToken() const { return focusToken_; }

    bool canSend() const;
    void submit(bool force);
    void toggleVoice();
    void useChip(const AskConfig::Chip& chip);
    std::vector<AskConfig::Chip> chips() const;
    TalkRules::StatusInputs statusInputs() const;
    bool hasStatus() const { return TalkRules::hasStatus(statusInputs()); }
    // Copies the answer on show.
    void copyAnswer();

    ChatTextView* editor() const { return editor_; }
    QWidget* statusArea() const { return status_; }
    QWidget* quickMenu() const { return quick_; }
    // The size the panel should have.
    QSize measuredSize() const;

    // How often the accessibility switch is looked at again while the bar shows.
    static constexpr int kTrustPollMs = 2000;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void buildQuickMenu();
    void onState();
    void onVoiceFinished(const std::optional<QByteArray>& audio);
    void refresh();
    void rebuildStatus();
    void scheduleSize();
    void pollTrust();

    TalkRules::ContextTexts context_;
    VoiceRecorder& voice_;
    Callbacks cb_;
    AskService& service_;
    AskSettings& settings_;

    QString text_;
    int focusToken_ = 0;
    bool copied_ = false;
    bool showQuick_ = false;
    QString lastSent_;
    bool axBlocked_ = false;
    bool voiceTooShort_ = false;
    bool trusted_ = false;
    AskService::State lastState_;

    RoundButton* toggle_ = nullptr;
    ChatTextView* editor_ = nullptr;
    QWidget* editorFrame_ = nullptr;
    RoundButton* mic_ = nullptr;
    RoundButton* send_ = nullptr;
    RoundButton* close_ = nullptr;
    QWidget* quick_ = nullptr;
    QWidget* status_ = nullptr;
    QVBoxLayout* statusColumn_ = nullptr;
    QString statusKey_;
    QSize lastSize_;
    bool sizePending_ = false;
    QTimer trustTimer_;
};
