#include "platform/Platform.h"

namespace {

// Zero idle seconds reads as a user who was active just now.
struct NoWindowServer final : WindowServer {
    WindowList windowList() override { return {}; }
    std::vector<WindowDescription> describe(const std::vector<std::uint32_t>&) override { return {}; }
    double idleSeconds() override { return 0; }
};

// The empty space has its origin at zero, so converting only flips y: root (10, 20) becomes screen
// (10, -20).
struct NoScreens final : Screens {
    std::vector<ScreenFrames> screens() const override { return {}; }
    ScreenSpace space() const override { return {}; }
};

struct NoCallSensors final : CallSensors {
    bool isMicInUse() override { return false; }
    bool isCameraInUse() override { return false; }
};

// Both requests do nothing, so trust stays false however often they are called.
struct NoAccessibility final : Accessibility {
    bool isTrusted() override { return false; }
    void prompt() override {}
    void openSettings() override {}
};

struct NoAudioInput final : AudioInput {
    bool hasInputDevice() override { return false; }
    // Agrees with hasInputDevice(). The string behind the pointer is not written, so the caller's
    // text stays as it was.
    Start start(int, QString*) override { return Start::NoDevice; }
    void stop() override {}
};

struct NoScreenText final : ScreenText {
    void beginCapture(int) override {}
    std::optional<FrontWindow> frontWindow(int) override { return std::nullopt; }
    AXElement elementAt(std::uint32_t, std::int32_t, double, double) override { return {}; }
    QString applicationName(std::uint32_t, std::int32_t) override { return {}; }
    void setAskPanelWindow(std::uint32_t) override {}
    std::optional<QString> string(const AXElement&, Attribute) override { return std::nullopt; }
    // An element that cannot be examined counts as a password field, so a caller that checks first
    // holds its text back.
    bool isPassword(const AXElement&) override { return true; }
    std::optional<std::vector<AXElement>> children(const AXElement&) override { return std::nullopt; }
    std::optional<AXElement> parent(const AXElement&) override { return std::nullopt; }
};

// Knows nothing, so every act that needs another application falls back.
struct NoMischief final : MischiefPort {
    std::optional<ActiveWindow> activeWindow() override { return std::nullopt; }
    bool pushWindow(std::uint32_t, double) override { return false; }
    std::optional<QString> focusedRole(std::uint32_t) override { return std::nullopt; }
    // The port counts unknown input as held; the keyboard likewise counts as grabbed, since false
    // would claim it is free.
    bool inputHeld() override { return true; }
    bool keyboardGrabbed() override { return true; }
    bool typeCharacter(const QString&) override { return false; }
};

struct NoPressMonitor final : PressMonitor {
    // The callback is dropped without ever being run.
    void watch(std::function<void()>) override {}
};

template <class Service, class Standin>
struct Slot {
    std::unique_ptr<Service> service;
    Service& get()
    {
        if (!service)
            service = std::make_unique<Standin>();
        return *service;
    }
    std::unique_ptr<Service> set(std::unique_ptr<Service> s)
    {
        // Null when the slot was never filled; handing that null back to set() later restores the
        // initial state.
        std::unique_ptr<Service> old = std::move(service);
        service = std::move(s);
        return old;
    }
};

Slot<WindowServer, NoWindowServer> gWindowServer;
Slot<Screens, NoScreens> gScreens;
Slot<CallSensors, NoCallSensors> gCallSensors;
Slot<Accessibility, NoAccessibility> gAccessibility;
Slot<AudioInput, NoAudioInput> gAudioInput;
Slot<ScreenText, NoScreenText> gScreenText;
Slot<MischiefPort, NoMischief> gMischief;
Slot<PressMonitor, NoPressMonitor> gPressMonitor;
// Declared last and so destroyed first at exit: a service still in its slot must not touch this
// set from its destructor.
std::unordered_set<std::uint32_t> gOwnWindows;

} // namespace

namespace Platform {

WindowServer& windowServer() { return gWindowServer.get(); }
Screens& screens() { return gScreens.get(); }
CallSensors& callSensors() { return gCallSensors.get(); }
Accessibility& accessibility() { return gAccessibility.get(); }
AudioInput& audioInput() { return gAudioInput.get(); }
ScreenText& screenText() { return gScreenText.get(); }
MischiefPort& mischief() { return gMischief.get(); }
PressMonitor& pressMonitor() { return gPressMonitor.get(); }

// The caller owns the result. Ignoring it destroys the old service at once, and references
// obtained from the getter earlier then dangle; keeping it lets a caller put it back afterwards.
std::unique_ptr<WindowServer> setWindowServer(std::unique_ptr<WindowServer> s) { return gWindowServer.set(std::move(s)); }
std::unique_ptr<Screens> setScreens(std::unique_ptr<Screens> s) { return gScreens.set(std::move(s)); }
std::unique_ptr<CallSensors> setCallSensors(std::unique_ptr<CallSensors> s) { return gCallSensors.set(std::move(s)); }
std::unique_ptr<Accessibility> setAccessibility(std::unique_ptr<Accessibility> s) { return gAccessibility.set(std::move(s)); }
std::unique_ptr<AudioInput> setAudioInput(std::unique_ptr<AudioInput> s) { return gAudioInput.set(std::move(s)); }
std::unique_ptr<ScreenText> setScreenText(std::unique_ptr<ScreenText> s) { return gScreenText.set(std::move(s)); }
std::unique_ptr<MischiefPort> setMischief(std::unique_ptr<MischiefPort> s) { return gMischief.set(std::move(s)); }
std::unique_ptr<PressMonitor> setPressMonitor(std::unique_ptr<PressMonitor> s)
{
    return gPressMonitor.set(std::move(s));
}

// Ids are not counted: after adding 7 twice, one removal takes it out. Removing an unknown id does
// nothing.
void addOwnWindow(std::uint32_t id) { gOwnWindows.insert(id); }
void removeOwnWindow(std::uint32_t id) { gOwnWindows.erase(id); }
// A live view, not a copy: later additions and removals show through it, so don't change the set
// while iterating over it.
const std::unordered_set<std::uint32_t>& ownWindows() { return gOwnWindows; }

} // namespace Platform
