#pragma once
// Other applications' text through AT-SPI, under a per-capture time budget.
#include "platform/ScreenText.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class XConnection;
namespace LazyApis {
struct AtSpi;
}
typedef struct _AtspiAccessible AtspiAccessible;

class AtSpiScreenText final : public ScreenText {
public:
    AtSpiScreenText();
    ~AtSpiScreenText() override;

    void beginCapture(int budgetMs) override;
    std::optional<FrontWindow> frontWindow(int maxChars) override;
    AXElement elementAt(std::uint32_t windowId, std::int32_t pid, double rootX, double rootY) override;
    QString applicationName(std::uint32_t windowId, std::int32_t pid) override;
    void setAskPanelWindow(std::uint32_t windowId) override;
    bool readsClipboard() const override { return x_ != nullptr; }
    std::optional<QString> clipboardText(int maxBytes, int timeoutMs) override;

    std::optional<QString> string(const AXElement& e, Attribute a) override;
    bool isPassword(const AXElement& e) override;
    std::optional<std::vector<AXElement>> children(const AXElement& e) override;
    std::optional<AXElement> parent(const AXElement& e) override;

    int callsInLastCapture() const { return calls_; }

private:
    bool spend();                       // false once the budget is gone
    void ensureAtSpi();                 // on first need: the library and the bus
    AXElement applicationOf(std::int32_t pid);
    std::optional<QString> selection(const AXElement& node, int maxChars);
    std::uint32_t activeWindow();
    void noteActiveWindow();
    QString windowClass(std::uint32_t window);
    QString windowName(std::uint32_t window);
    std::int32_t windowPid(std::uint32_t window);

    std::unique_ptr<XConnection> x_;
    std::uint32_t atoms_[8] = {};
    std::uint32_t clipWindow_ = 0;
    std::uint32_t askPanel_ = 0;
    std::uint32_t lastForeign_ = 0;
    QElapsedTimer clock_;
    qint64 deadlineMs_ = 0;
    int calls_ = 0;
    const LazyApis::AtSpi* at_ = nullptr; // AT-SPI, once joined
    QObject context_;
};
