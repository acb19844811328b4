#pragma once
// One reading of the screen for a question: the clipboard's text, the front
// window of another application and the text under the cat, with the exact text
// forms handed to the relay.
#include "platform/Geometry.h"

#include <QString>

#include <optional>

class ScreenText;
class AXTree;
struct AXElement;

struct AskContext {
    struct Window {
        QString app;
        std::optional<QString> title;
        std::optional<QString> selected;
        QString text() const;
    };
    struct Spot {
        QString app;
        QString text;
        QString prompt() const;
    };

    std::optional<QString> clipboard;
    std::optional<Window> window;
    std::optional<Spot> spot;

    // The cat's frame in screen coordinates (y up), or none when the cat is gone.
    // Reads the platform's screen text and the configured context limit.
    static AskContext capture(const std::optional<Rect>& catFrame);
    // The same over a given source (tests).
    static AskContext capture(ScreenText& source, const std::optional<Rect>& catFrame, int maxChars, bool trusted,
        const std::optional<QString>& clipboardText);

    // The clipboard's text: Qt's copy when we own it, else read with a short
    // wait so that a hung owner cannot freeze the cat.
    static std::optional<QString> readClipboard(ScreenText& source, int maxChars);
    static constexpr int kClipboardWaitMs = 200;

    // The whole capture's time budget, checked before each accessibility call.
    static constexpr int kBudgetMs = 500;
};

namespace AXText {
QString around(AXTree& tree, const AXElement& element, int limit);
QString collect(AXTree& tree, const AXElement& element, int depth, int limit);
} // namespace AXText
