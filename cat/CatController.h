#pragma once
// The cat's brain and its 60 Hz loop: senses the desktop and the user, drives
// the body, decides what the cat does and draws it. One instance, created by the
// application delegate and kept for the life of the process; everything runs on
// the main thread.
//
// The class is split by concern: construction, the public surface and the
// shared steps (CatController.cpp); the frame, sensing and drawing
// (CatControllerLoop.cpp); the activity state machine (CatControllerDecide.cpp);
// mouse gestures, needs, visits, mischief and furniture in their own files.
#include "cat/AnnoyBudget.h"
#include "cat/CatActivity.h"
#include "cat/CatWindow.h"
#include "cat/Guest.h"
#include "platform/ExternalWindow.h"
#include "platform/FrameTimer.h"
#include "cat_core/host/CatCore.h"
#include "config/BehaviorConfig.h"
#include "config/SpriteSheet.h"
#include "platform/Geometry.h"
#include "platform/WindowServer.h"

#include <QDateTime>
#include <QObject>
#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BubbleWindow;
class CatStore;
class GuestCat;
class QTimer;
class Telemetry;
class VisitEngine;

class CatController final : public QObject, public CatViewDelegate {
    Q_OBJECT
public:
    using Activity = CatActivity;

    CatController();
    // With another behaviour than the shipped one (tests and tools).
    explicit CatController(const BehaviorConfig& behavior);
    ~CatController() override;

    // How the loop is paced: every frame, or 60 times a second only while
    // something moves and otherwise at the next moment anything can change,
    // woken at once by events (the default). Set before start().
    enum class Pacing { everyFrame, onChange };
    void setPacing(Pacing pacing) { pacing_ = pacing; }

    // Once, after launching has finished: the drop-in, the observers and the timer.
    void start();
    // The cat asks whether it may read and use other programs (accessibility).
    void askAccessibility();
    // Stops the frame loop for good (at quit, before anything that turns a
    // nested event loop).
    void stop();

    // Summons the cat to the pointer.
    void call();
    // A treat from the cat house.
    void feed();
    // The wardrobe changed in the cat house.
    void skinChanged();
    // A friend's cat has arrived.
    void announceGuest(const Guest& guest);
    // Puts the cat to sleep or wakes it.
    void toggleForcedSleep();
    // An Ask answer, or the thinking dots for none.
    void speak(const std::optional<QString>& text);

    // The Ask panel is open next to the cat.
    bool listening() const { return listening_; }
    void setListening(bool on);
    bool forcedSleep() const { return forcedSleep_; }

    CatWindow& window() { return *window_; }
    BubbleWindow& bubble() { return *bubble_; }

    // Where visits are looked up; none: never away, no guest.
    void setVisitEngine(VisitEngine* engine) { visits_ = engine; }
    // The visiting friend's cat on screen now, if any.
    GuestCat* guestCat() const { return guestCat_.get(); }

    std::function<void()> onDoubleClick;
    std::function<void(bool asleep)> onSleepChange;
    std::function<void(const Rect& catFrame)> onRender;

    // CatViewDelegate
    void catPickedUp(Point at) override;
    void catDragged(Point at) override;
    void catReleased(Vector velocity) override;
    void catRubbed(double distance) override;
    void catDoubleClicked() override;

    // The current activity and animation (read by the shell's tests and tools).
    const Activity& activity() const { return activity_; }
    const std::string& animation() const { return anim_; }
    // Frames run since start (read by tests and measurements).
    std::uint64_t frames() const { return frames_; }

    // The monotonic clock (seconds) every controller runs on; tests set their
    // own before making one, none puts the steady clock back.
    static void setClock(std::function<double()> clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FurnitureGoal {
        QString id;
        QString use;
        int box = -1;
        double until = 0;
    };
    struct WantWalk {
        double x = 0;
        bool run = false;
    };
    struct HiddenIn {
        QString id;
        double until = 0;
    };
    struct ToiletStep {
        Activity act;
        double seconds = 0;
        QString bubble;
    };

    static constexpr double endless = std::numeric_limits<double>::infinity();
    static double mediaTime();

    double catW() const;
    double catH() const;
    double personalityMultiplier() const;

    // Shared steps.
    void setActivity(const Activity& a, double seconds);
    void sayLine(const QString& text, double seconds);
    void endAnnoy();
    void unhide();

    // The frame.
    void tick();
    void wake();
    void schedule(double now);
    bool needsFrames() const;
    double frameInterval() const;
    double nextChange(double now) const;
    void sense(double now);
    void senseWindows(double now);
    void refreshFrames(const std::vector<quint32>& ids);
    void syncWorld();
    void spaceChanged();
    void render(double now);
    void readScreens();
    void pushBoxes();

    // Activity state machine.
    void decide(double now);
    void chooseAmbient(double now);
    std::optional<Point> hopTarget();
    const char* animName() const;
    Point pointer() const;
    double pointerX(double now);
    bool offAllScreens() const;
    int mainScreen() const;

    // Hand-overs to other concerns.
    void grow(double dt, double now);
    void startJourney();
    void finishJourney();
    void startVisit();
    void returnFromVisit();
    void tickGuest(double now, double dt);
    void startAnnoy(double now);
    void runAnnoy(const QString& act, double now);
    void tickHidden(double now);
    void tickFurniture(const FurnitureGoal& goal, double now);
    bool tickToilet(double now);
    void hide(const QString& id, double now);
    void startToilet(int box);
    std::optional<FurnitureGoal> furnitureCandidate();
    const std::vector<ExternalWindow>& furnitureBoxes() const;
    bool isFurnitureBox(int box) const;
    void onboarding();
    void askPermission();

    // Fields.
    std::unique_ptr<CatWindow> window_;
    std::unique_ptr<BubbleWindow> bubble_;
    CatStore& store_;
    const BehaviorConfig cfg_;
    const SpriteSheet& sheet_; // the loaded cat sheet, which outlives every cat
    Telemetry& telemetry_;
    CatCore core_;
    CatCore::Pose pose_;
    Activity activity_;
    double activityUntil_ = 0;
    std::string anim_ = "idle";
    double animStart_ = 0;
    bool forcedSleep_ = false;
    std::optional<WantWalk> wantWalk_;
    std::vector<ExternalWindow> windows_;
    double lastScan_ = 0;
    QMetaObject::Connection spaceObserver_;
    QMetaObject::Connection screenObserver_;
    double lastSense_ = 0;
    double lastCallCheck_ = 0;
    bool userActive_ = true;
    bool inCall_ = false;
    double pendingActive_ = 0;
    double lastFlush_ = 0;
    std::string lastStage_;
    double rubAccum_ = 0;
    double rubResetAt_ = 0;
    double annoyEndsAt_ = 0;
    double annoyStep_ = 0;
    std::optional<std::pair<quint32, double>> pushTarget_;
    double pushedSoFar_ = 0;
    QString keys_;
    std::optional<std::uint32_t> walkWindow_; // the window a keyboard walk types into
    std::optional<QDateTime> shownGuestArrival_;
    AnnoyBudget budget_;
    FrameTimer* timer_ = nullptr;
    double lastTick_ = 0;
    std::optional<FurnitureGoal> furnitureGoal_;
    std::optional<HiddenIn> hiddenIn_;
    double lastFurnitureTry_ = 0;
    std::vector<ToiletStep> toiletSteps_;
    int toiletBox_ = -1;
    bool visitHidden_ = false;
    bool listening_ = false;
    std::unique_ptr<GuestCat> guestCat_;

    // Not part of the cat's state: what the loop keeps to stay cheap.
    VisitEngine* visits_ = nullptr;
    Pacing pacing_ = Pacing::onChange;
    bool following_ = false;  // the window server tells us of changes
    bool inTick_ = false;
    bool resting_ = false;    // the timer waits for the next change, not a frame
    std::uint64_t frames_ = 0;
    double pointerAt_ = -endless;
    double pointerX_ = 0;
    int stillFrames_ = 0;     // frames in a row the body did not move
    CatCore::Pose lastPose_;
    WindowChanges changes_;
    std::vector<Rect> visibleFrames_;
    std::vector<Rect> fullFrames_;
    std::vector<ExternalWindow> boxes_; // windows followed by furniture, reused
    std::vector<quint32> ids_;          // reused for frame refreshes
    // The sheet's animations with their frame names as the window takes them,
    // made once so that drawing a frame copies no text.
    struct Animation {
        double fps = 0;
        std::vector<QString> frames;
    };
    std::map<std::string, Animation> animations_;
    const Animation* animation_ = nullptr;

    friend struct CatControllerProbe; // tests step the loop by hand
};
