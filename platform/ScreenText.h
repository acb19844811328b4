#pragma once
// Reading other applications' text through the accessibility bus, for a
// question about the screen. Text only: no image of the screen is ever taken.
//
// One capture runs against a time budget: every call first checks it and fails
// once it is spent, so a hung application cannot freeze the cat.
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One accessible object; the handle belongs to the source that made it.
struct AXElement {
    std::shared_ptr<void> handle;
    explicit operator bool() const { return handle != nullptr; }
};

// The tree calls the text gathering needs; fakes implement them in memory.
class AXTree {
public:
    enum class Attribute { Value, Title, Description };
    virtual ~AXTree() = default;
    virtual std::optional<QString> string(const AXElement& e, Attribute a) = 0;
    // Password fields (and what lies below them) are never read.
    virtual bool isPassword(const AXElement& e) = 0;
    virtual std::optional<std::vector<AXElement>> children(const AXElement& e) = 0;
    virtual std::optional<AXElement> parent(const AXElement& e) = 0;
};

class ScreenText : public AXTree {
public:
    struct FrontWindow {
        QString app;
        std::optional<QString> title;
        std::optional<QString> selected;
    };

    // Starts one capture's budget.
    virtual void beginCapture(int budgetMs) = 0;
    // The front window of another application: the active window, or the last
    // active one that was not ours while our Ask panel holds the focus. Absent
    // while another window of ours is active. Title and selection at most
    // `maxChars` characters.
    virtual std::optional<FrontWindow> frontWindow(int maxChars) = 0;
    // The deepest accessible object at a point (root coordinates, points) of the
    // application that owns window `windowId` (process `pid`).
    virtual AXElement elementAt(std::uint32_t windowId, std::int32_t pid, double rootX, double rootY) = 0;
    // The name of the application owning a window: accessibility name, else the
    // window class, else empty.
    virtual QString applicationName(std::uint32_t windowId, std::int32_t pid) = 0;
    // Our Ask panel: while it is active, the front window is the one before it.
    virtual void setAskPanelWindow(std::uint32_t windowId) = 0;

    // The clipboard's text owned by another application, at most `maxBytes` of
    // it, waiting at most `timeoutMs` for an owner that may not answer. False
    // when this source cannot read the clipboard itself.
    virtual bool readsClipboard() const { return false; }
    virtual std::optional<QString> clipboardText(int /*maxBytes*/, int /*timeoutMs*/) { return std::nullopt; }
};
