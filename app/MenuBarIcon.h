#pragma once
// The tray icon: a small picture of the cat cut from its own sprite sheet, a
// short awake loop, and a sleep loop while the cat sleeps. Each sprite pixel
// becomes a 3 by 3 block; the image has two pixels per point.
#include "config/SpriteSheet.h"

#include <QImage>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace MenuBarIcon {

struct Sequence {
    std::vector<QImage> images;
    double fps = 0;
};

// "frame" or "frame:dy" (dy moves the picture down, up when negative) to an
// image; a null image when the frame or the coat is missing.
QImage image(const QString& spec, const IconSheet& icon, const SpriteSheet& sprites);
QImage image(const QString& spec); // from the shipped sheets

// The awake or sleep sequence's images (specifications that give nothing are
// left out) and its rate.
Sequence sequence(bool sleeping, const IconSheet& icon, const SpriteSheet& sprites);
Sequence sequence(bool sleeping);

// "#RRGGBB" or "RRGGBB", any case; anything else gives nothing.
std::optional<std::array<quint8, 3>> rgb(const std::string& text);

} // namespace MenuBarIcon

// Steps the icon through its sequence while it can be seen and motion is not
// reduced; otherwise shows the sequence's first frame and stays still.
class MenuBarIconAnimator final : public QObject {
    Q_OBJECT
public:
    // The animation clock; tests drive a stand-in.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(int intervalMs) = 0;
        virtual void stop() = 0;
        std::function<void()> onTick;
    };

    struct Options {
        // Where frames go (the tray icon), and whether it can be seen now.
        std::function<void(const QImage&)> show;
        std::function<bool()> visible;
        // Defaults: the shipped sheets, the desktop's reduce-motion setting, a
        // QTimer, and refreshes on reduce-motion changes and on system sleep.
        std::function<MenuBarIcon::Sequence(bool sleeping)> sequence;
        std::function<bool()> reduceMotion;
        std::unique_ptr<Timer> timer;
        bool observeSystem = true;
    };

    // Shows the first frame of the awake sequence at once.
    explicit MenuBarIconAnimator(Options options);
    ~MenuBarIconAnimator() override;

    bool sleeping() const { return sleeping_; }
    void setSleeping(bool sleeping) { sleeping_ = sleeping; }

    bool animating() const { return animating_; }
    int index() const { return index_; }
    int intervalMs() const { return intervalMs_; }
    const std::vector<QImage>& images() const { return images_; }

public slots:
    // Reloads the sequence and starts over at its first frame, animating only
    // when it may.
    void refresh();

private:
    void tick();
    void showCurrent();

    Options o_;
    std::unique_ptr<Timer> timer_;
    std::vector<QImage> images_;
    int index_ = 0;
    bool sleeping_ = false;
    bool animating_ = false;
    int intervalMs_ = 0;
    qint64 shownKey_ = 0;
    int run_ = 1; // frames until the picture changes

    // Frames from the current one until one shows another picture.
    int framesUntilChange() const;
};
