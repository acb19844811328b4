#pragma once
// The cat's speech bubble: a line that closes by itself, a question with choice
// buttons, an answer (closes after a time that grows with its length, or when
// clicked) or the thinking dots, kept just above the cat's head. An
// override-redirect window that never takes the keyboard; a line lets clicks
// through, choices and answers take them.
#include "cat/BubbleView.h"
#include "platform/Geometry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// When a bubble closes by itself, and how the pointer resting on it holds it open.
struct BubbleTimer {
    std::optional<double> expiresAt; // wall-clock seconds; none: never by itself
    bool hovered = false;

    bool expired(double now) const { return expiresAt && !hovered && now > *expiresAt; }
    // After the pointer leaves, the bubble stays at least 4 more seconds.
    void hoverChanged(bool inside, double now);

    // How long an answer stays: 0.05 s per character plus 6 s, at most 90 s.
    static double answerSeconds(const QString& text);
    // The tallest an answer may be on a screen whose visible frame is this high
    // (none: no screen).
    static double maxAnswerHeight(std::optional<double> visibleHeight);
};

class BubbleWindow : public QObject {
    Q_OBJECT
public:
    struct Choice {
        QString title; // already localised
        std::function<void()> action;
    };

    BubbleWindow();
    ~BubbleWindow() override;

    // A line (closes after `seconds`) or, with choices, a question that stays
    // until one is chosen.
    void say(const QString& text, const QList<Choice>& choices, double seconds);
    // An answer; no text shows the thinking dots. `seconds` overrides the
    // expiry derived from the text's length.
    void talk(const std::optional<QString>& text, std::optional<double> seconds = std::nullopt);
    // Closes the bubble when it has expired, else puts its bottom 4 points
    // above the head (screen coordinates), its top inside the visible frame.
    void follow(Point headTop);
    void dismiss();
    // A window the bubble must leave uncovered (screen coordinates), such as
    // the Ask panel beside the cat; none: nothing. Re-places a shown bubble.
    void setKeepClear(const std::optional<Rect>& area);
    std::optional<Rect> keepClear() const { return keepClear_; }
    // Where a bubble placed at `placed` goes so that it leaves `keep` uncovered:
    // beside `keep`, on the side of the bubble's centre, when that stays within
    // the visible frame's width; else above `keep` when that stays under the
    // visible frame's top; else beside it anyway. Unmoved when they do not meet.
    static Point clearOf(const Rect& placed, const Rect& keep, const std::optional<Rect>& visible);

    // The size a view takes when its width is limited to maxWidth.
    static Size measure(QWidget& view, double maxWidth);

    bool hasChoices() const { return hasChoices_; }
    bool isTalking() const { return isTalking_; }
    bool isVisible() const;
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    std::optional<double> expiresAt() const { return timer_.expiresAt; }
    bool hovered() const { return timer_.hovered; }
    // Seconds until the shown bubble closes by itself at the next follow();
    // none while it stays (a question, the pointer resting on it) or is hidden.
    std::optional<double> secondsLeft() const
    {
        if (!isVisible() || !timer_.expiresAt || timer_.hovered)
            return std::nullopt;
        return std::max(*timer_.expiresAt - now(), 0.0);
    }

    // The bubble's frame in screen coordinates.
    Rect frame() const;
    // The X window id, for the window scan to skip our own window.
    WId windowId() const;
    BubbleView* view() const { return view_; }
    QWidget* window() const { return host_.get(); }

    // Overrides the desktop's reduce-motion setting for the thinking dots.
    void setReduceMotion(bool on) { reduceMotion_ = on; }
    // Wall-clock seconds; tests set their own clock.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    void mount(BubbleView::Content content, double maxWidth, std::optional<double> height);
    void hoverChanged(bool inside);
    void setIgnoresMouseEvents(bool ignores);
    void showWindow();
    void raiseIfShown();
    bool reduceMotion() const;
    double now() const { return clock_(); }

    std::unique_ptr<QWidget> host_;
    QPointer<BubbleView> view_;
    BubbleTimer timer_;
    bool hasChoices_ = false;
    bool isTalking_ = false;
    bool ignoresMouse_ = true;
    std::optional<bool> reduceMotion_; // none: the desktop's setting
    quint64 generation_ = 0; // counts say and talk
    QSize shapeSize_;
    // Where the window really is once its moves go to the server directly
    // (Qt is not told of them then); none while Qt places it.
    std::optional<QPoint> placed_;
    bool quiet_ = false; // the server no longer tells Qt of its moves
    std::function<double()> clock_;
    std::optional<Rect> keepClear_;
    std::optional<Point> lastHead_;
};
