/*
 * Gathers the text that can go with a question: the clipboard, the front window and whatever is
 * written under the cat. One capture overload reads the settings and platform services and passes
 * them to the other, which does the work. The clipboard part is filled even without accessibility
 * trust; the other two need it. For the text under the cat, a point is matched to a window and
 * then to an element, from which AXText::around climbs until it has enough text. Lengths are
 * counted in graphemes, not UTF-16 units.
 */
#include "ask/AskContext.h"

#include "config/Graphemes.h"
#include "config/SharedConfig.h"
#include "platform/Platform.h"
#include "platform/ScreenText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSet>

#include <unistd.h>

namespace {

int graphemes(const QString& s)
{
    return int(Graphemes::count(s));
}

// Cuts without a mark, unlike AXText::collect, which adds an ellipsis.
std::optional<QString> bounded(std::optional<QString> text, int maxChars)
{
    if (text && graphemes(*text) > maxChars)
        text = Graphemes::left(*text, maxChars);
    return text;
}

// One depth-first walk. Texts are kept in visiting order and repeats are dropped across the whole
// walk, so an element whose title and description agree adds one line.
struct Pass {
    Pass(AXTree& t, int l)
        : tree(t)
        , limit(l)
    {
    }
    AXTree& tree;
    int limit;
    // Counts elements over the whole walk, not per level, so a wide tree cannot make it run on.
    int budget = 60;
    QStringList parts;
    QSet<QString> seen;

    void visit(const AXElement& node, int depth)
    {
        // The limit is tested only on entering an element, so the last one's texts may overshoot
        // it; collect makes the final cut.
        if (budget < 1 || graphemes(parts.join(QLatin1Char('\n'))) >= limit)
            return;
        --budget;
        // Returning here skips the children of a password field as well as its own text.
        if (tree.isPassword(node))
            return;
        for (AXTree::Attribute a : {AXTree::Attribute::Value, AXTree::Attribute::Title, AXTree::Attribute::Description}) {
            const std::optional<QString> s = tree.string(node, a);
            if (!s)
                continue;
            const QString t = s->trimmed();
            if (t.isEmpty() || seen.contains(t))
                continue;
            seen.insert(t);
            parts.append(t);
        }
        // A depth of 3 reads the element itself and three levels below it.
        if (depth < 1)
            return;
        const auto children = tree.children(node);
        if (!children)
            return;
        for (const AXElement& child : *children)
            visit(child, depth - 1);
    }
};

// Our own windows and those of other desktops never count.
std::optional<Rect> visibleFrame(const WindowDescription& w, const WindowList& list)
{
    if (!w.viewable || w.hidden || !w.client || w.kind == WindowDescription::Kind::Other)
        return std::nullopt;
    // A window is ruled out only when both desktops are known and differ; with either unknown it
    // stays in.
    if (w.desktop && list.currentDesktop && *w.desktop != WindowDescription::AllDesktops && *w.desktop != *list.currentDesktop)
        return std::nullopt;
    if (Platform::ownWindows().count(w.id) || (w.pid && *w.pid == ::getpid()))
        return std::nullopt;
    const Rect& c = *w.client;
    const auto& f = w.frameExtents;
    const auto& g = w.clientSideExtents;
    // Adds the window manager's frame and takes off the margins the client draws itself. A client
    // at x 100, 840 wide, with client-side margins of 20 left and right and no frame, gives x 120
    // and width 800.
    return Rect {c.x - f.left + g.left, c.y - f.top + g.top, c.width + f.left + f.right - g.left - g.right,
        c.height + f.top + f.bottom - g.top - g.bottom};
}

} // namespace

QString AskContext::Window::text() const
{
    QString out = QStringLiteral("App: ") + app;
    if (title && !title->isEmpty())
        out += QStringLiteral("\nWindow title: ") + *title;
    if (selected && !selected->isEmpty())
        out += QStringLiteral("\nSelected text: ") + *selected;
    return out;
}

QString AskContext::Spot::prompt() const
{
    return QStringLiteral("App: ") + app + QStringLiteral("\nText under the cat: ") + text;
}

QString AXText::collect(AXTree& tree, const AXElement& element, int depth, int limit)
{
    Pass pass(tree, limit);
    pass.visit(element, depth);
    QString joined = pass.parts.join(QLatin1Char('\n'));
    // A cut text is one longer than the limit: 1500 graphemes plus the ellipsis.
    if (graphemes(joined) > limit)
        joined = Graphemes::left(joined, limit) + QChar(0x2026);
    return joined;
}

QString AXText::around(AXTree& tree, const AXElement& element, int limit)
{
    // A password field is never the text under the cat.
    if (!element || tree.isPassword(element))
        return {};
    QString best;
    int bestLength = 0;
    AXElement current = element;
    // Tries the element and up to three ancestors, each with a new walk, and stops once 40
    // graphemes are found. A label of 12 inside a parent with 55 yields the parent's text.
    for (int pass = 0; pass < 4; ++pass) {
        const QString text = collect(tree, current, 3, limit);
        const int length = graphemes(text);
        // Strictly longer, so on a tie the text of the nearer element stays.
        if (length > bestLength) {
            best = text;
            bestLength = length;
        }
        if (bestLength >= 40)
            break;
        const std::optional<AXElement> parent = tree.parent(current);
        if (!parent || !*parent)
            break;
        current = *parent;
    }
    return best;
}

AskContext AskContext::capture(const std::optional<Rect>& catFrame)
{
    const qint64 configured = SharedConfig::ask().limits.maxContextChars;
    // Clamped before narrowing to int. The upper bound also keeps the product in readClipboard
    // small: at most 4,000,004.
    const int maxChars = int(std::clamp<qint64>(configured, 0, 1'000'000));
    ScreenText& source = Platform::screenText();
    return capture(source, catFrame, maxChars, Platform::accessibility().isTrusted(), readClipboard(source, maxChars));
}

std::optional<QString> AskContext::readClipboard(ScreenText& source, int maxChars)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const bool ours = app && app->clipboard()->ownsClipboard();
    // When this branch is taken its result is final: none from the source is returned as none,
    // with no second try through Qt.
    if (!ours && source.readsClipboard())
        return source.clipboardText(maxChars * 4 + 4, kClipboardWaitMs);
    // Qt waits up to seconds for an owner that does not answer: only for our own.
    if (app)
        return app->clipboard()->text(QClipboard::Clipboard);
    return std::nullopt;
}

AskContext AskContext::capture(ScreenText& source, const std::optional<Rect>& catFrame, int maxChars, bool trusted,
    const std::optional<QString>& clipboardText)
{
    AskContext out;
    if (clipboardText) {
        const QString trimmed = clipboardText->trimmed();
        if (!trimmed.isEmpty())
            out.clipboard = bounded(trimmed, maxChars);
    }
    if (!trusted)
        return out;
    // Starts the time budget before the first read of another application's window.
    source.beginCapture(kBudgetMs);
    if (auto front = source.frontWindow(maxChars)) {
        Window w;
        w.app = front->app.isEmpty() ? QStringLiteral("App") : front->app;
        w.title = bounded(front->title, maxChars);
        w.selected = bounded(front->selected, maxChars);
        out.window = w;
    }
    if (!catFrame || Platform::screens().screens().empty())
        return out;

    // Two probes in root coordinates: the cat's centre, and 12 points below its
    // feet for a cat standing on a window's top edge.
    const ScreenSpace space = Platform::screens().space();
    const Rect root = space.toRoot(*catFrame);
    const Point probes[] = {{root.midX(), root.midY()}, {root.midX(), root.maxY() + 12}};
    const WindowList list = Platform::windowServer().windowList();
    for (const Point& p : probes) {
        const WindowDescription* hit = nullptr;
        // The first window containing the point wins, so the order of the list decides between
        // overlapping ones.
        for (const WindowDescription& w : list.windows) {
            const auto frame = visibleFrame(w, list);
            if (frame && frame->contains(p)) {
                hit = &w;
                break;
            }
        }
        // A probe that finds no window, element or text gives way to the next one.
        if (!hit)
            continue;
        const AXElement element = source.elementAt(hit->id, hit->pid.value_or(0), p.x, p.y);
        if (!element)
            continue;
        const QString text = AXText::around(source, element, 1500);
        if (text.isEmpty())
            continue;
        const QString app = source.applicationName(hit->id, hit->pid.value_or(0));
        out.spot = Spot {app.isEmpty() ? QStringLiteral("App") : app, text};
        // The first probe with text settles it, so the cat's centre has priority over the point
        // below its feet.
        break;
    }
    return out;
}
