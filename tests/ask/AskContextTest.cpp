/*
 * Checks how text is read out of an accessibility tree and how it is gathered with the app, the
 * window title, the selection and the clipboard into the context of a question. Everything runs in
 * memory: FakeScreenText supplies the nodes, the front window and the element at a point, while
 * fake screens and a fake window server are installed in Platform for the capture tests. AXText is
 * tested first on bare trees; AskContext::capture then builds on it, finding a window at the cat,
 * asking for its element and reading from there. Counted reads and recorded probe points show how
 * a result was reached, not just what it was.
 */
#include "ask/AskContext.h"
#include "platform/Platform.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeWindowServer.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// An accessibility tree in memory: nodes by number, with failures on demand.
class FakeScreenText final : public ScreenText {
public:
    struct Node {
        QString value, title, description;
        // -1 marks a root. Node numbers start at 1, so no real node is mistaken for it.
        int parent = -1;
        std::vector<int> children;
        bool password = false;
        bool parentFails = false;
    };
    std::map<int, Node> nodes;
    int reads = 0;
    std::optional<FrontWindow> front;
    std::map<std::uint32_t, int> elementForWindow; // window id -> node
    std::vector<std::pair<double, double>> probes;
    QString appName = "Editor";

    int add(const QString& value, int parent = -1, const QString& title = {})
    {
        // Nodes are never removed, so the size plus one is always a free number. A parent has to
        // be added before its children, and children are listed in the order they were added,
        // which is the order the expected texts rely on.
        const int id = int(nodes.size()) + 1;
        nodes[id] = Node {value, title, {}, parent, {}, false, false};
        if (parent > 0)
            nodes[parent].children.push_back(id);
        return id;
    }
    AXElement el(int id) { return AXElement {std::make_shared<int>(id)}; }
    // Works only for elements made by el(): the empty element that elementAt gives for an unknown
    // window has no number to read.
    static int id(const AXElement& e) { return *static_cast<int*>(e.handle.get()); }

    void beginCapture(int) override {}
    std::optional<FrontWindow> frontWindow(int) override { return front; }
    AXElement elementAt(std::uint32_t window, std::int32_t, double x, double y) override
    {
        // The point is recorded before the lookup, so probes that find no element are counted too.
        probes.emplace_back(x, y);
        const auto it = elementForWindow.find(window);
        return it == elementForWindow.end() ? AXElement {} : el(it->second);
    }
    QString applicationName(std::uint32_t, std::int32_t) override { return appName; }
    void setAskPanelWindow(std::uint32_t) override {}
    std::optional<QString> string(const AXElement& e, Attribute a) override
    {
        // Counts single attributes, not nodes: reading one node in full adds three.
        ++reads;
        const Node& n = nodes.at(id(e));
        // Placed in the fake itself, so any test that reads a password node fails, whatever text
        // comes out in the end.
        EXPECT_FALSE(n.password) << "a password field was read";
        switch (a) {
        case Attribute::Value: return n.value;
        case Attribute::Title: return n.title;
        case Attribute::Description: return n.description;
        }
        return std::nullopt;
    }
    bool isPassword(const AXElement& e) override { return nodes.at(id(e)).password; }
    std::optional<std::vector<AXElement>> children(const AXElement& e) override
    {
        std::vector<AXElement> out;
        for (int c : nodes.at(id(e)).children)
            out.push_back(el(c));
        return out;
    }
    std::optional<AXElement> parent(const AXElement& e) override
    {
        const Node& n = nodes.at(id(e));
        // A root and a parent that cannot be read look the same to the caller: both end the climb.
        if (n.parentFails || n.parent < 0)
            return std::nullopt;
        return el(n.parent);
    }
};

QString chars(int n, char c = 'a')
{
    return QString(n, QLatin1Char(c));
}

} // namespace

TEST(AXText, AroundClimbsUntilEnoughTextAndCollectIsBounded)
{
    {
        // 10 characters in the element, 300 in its parent: the parent wins.
        FakeScreenText t;
        const int parent = t.add(chars(290, 'p'));
        const int element = t.add(chars(10), parent);
        // Reading from the parent puts its own text first and the child's after it: 290
        // characters, a line break, then 10.
        EXPECT_EQ(AXText::around(t, t.el(element), 1500), chars(290, 'p') + "\n" + chars(10));
    }
    {
        // 45 characters stop the climb at once: the parent is never read.
        FakeScreenText t;
        const int parent = t.add("parent text");
        const int element = t.add(chars(45), parent);
        EXPECT_EQ(AXText::around(t, t.el(element), 1500), chars(45));
        // Value, title and description of a single node make three reads; reading the parent as
        // well would add at least one more.
        EXPECT_EQ(t.reads, 3);
    }
    {
        // A failing parent read ends the climb with the best text so far.
        FakeScreenText t;
        const int parent = t.add(chars(100, 'p'));
        const int element = t.add("short", parent);
        t.nodes[element].parentFails = true;
        EXPECT_EQ(AXText::around(t, t.el(element), 1500), "short");
    }
    {
        FakeScreenText t;
        const int exact = t.add(chars(1500));
        // A text of exactly 1500 characters stays whole. With one more it is cut to 1500 and an
        // ellipsis is added, so a shortened result is one character longer than the limit.
        EXPECT_EQ(AXText::collect(t, t.el(exact), 3, 1500), chars(1500));
        const int over = t.add(chars(1501));
        EXPECT_EQ(AXText::collect(t, t.el(over), 3, 1500), chars(1500) + QChar(0x2026));
        // Graphemes, not code units: a flag is one character.
        const QString flags = QString::fromUtf8("🇰🇷🇯🇵🇬🇧");
        // Each flag takes four UTF-16 units. A limit of 2 keeps two whole flags, eight units,
        // where counting units would cut the first flag in half.
        const int emoji = t.add(flags);
        EXPECT_EQ(AXText::collect(t, t.el(emoji), 3, 2), QString::fromUtf8("🇰🇷🇯🇵") + QChar(0x2026));
    }
    {
        // The same label as title and description, and on two nodes: once.
        FakeScreenText t;
        const int root = t.add("", -1, "Save");
        t.nodes[root].description = "Save";
        t.add("", root, "Save");
        t.add("Body", root);
        // Three copies of "Save" shrink to one line, and the empty values add no blank lines.
        EXPECT_EQ(AXText::collect(t, t.el(root), 3, 1500), "Save\nBody");
    }
    {
        // Sixty nodes at most in one pass.
        FakeScreenText t;
        // The root counts towards the sixty, so 59 of its 100 children are read. All the texts
        // differ and the length limit is far away, so neither dropped duplicates nor a cut can
        // explain the count.
        const int root = t.add("r");
        for (int i = 0; i < 100; ++i)
            t.add(QString::number(i), root);
        const QStringList parts = AXText::collect(t, t.el(root), 3, 100000).split('\n');
        EXPECT_EQ(parts.size(), 60);
    }
}

TEST(AXText, PasswordFieldsAreNeverRead)
{
    FakeScreenText t;
    const int form = t.add("Log in");
    const int secret = t.add("hunter2", form);
    t.nodes[secret].password = true;
    // Sits below the password field and is no password itself. It must stay out as well, so the
    // whole branch is skipped and not just the field.
    const int below = t.add("inner", secret);
    (void)below;
    t.add("User name", form);
    EXPECT_EQ(AXText::collect(t, t.el(form), 3, 1500), "Log in\nUser name");
    // Starting on the password field gives nothing at all: the climb does not go on to the form,
    // whose text would otherwise be returned.
    EXPECT_EQ(AXText::around(t, t.el(secret), 1500), "");
}

TEST(AskContext, TextForms)
{
    // The missing title and selection leave out their whole lines, not just the words after the
    // labels.
    AskContext::Window w {"Editor", QString(), std::nullopt};
    EXPECT_EQ(w.text(), "App: Editor");
    w.title = "notes.txt";
    w.selected = "line one\nline two";
    EXPECT_EQ(w.text(), "App: Editor\nWindow title: notes.txt\nSelected text: line one\nline two");
    EXPECT_EQ((AskContext::Spot {"Editor", "hello"}).prompt(), "App: Editor\nText under the cat: hello");
}

// Installs one screen of 1000 by 800 and an empty window list in Platform. These are shared by the
// whole process, so TearDown removes them again.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto screens = std::make_unique<FakeScreens>();
        screens->list = {{{0, 0, 1000, 800}, {0, 0, 1000, 780}}};
        // Screen y grows upwards and root y downwards, so with this height a root y is 800 minus
        // the screen y.
        screens->conversion.primaryRoot = {0, 0, 1000, 800};
        Platform::setScreens(std::move(screens));
        auto server = std::make_unique<FakeWindowServer>();
        // Platform takes ownership on the next line; this plain pointer lets tests add windows and
        // is valid until TearDown.
        windows = server.get();
        Platform::setWindowServer(std::move(server));
    }
    void TearDown() override
    {
        Platform::setScreens(nullptr);
        Platform::setWindowServer(nullptr);
    }
    void addWindow(std::uint32_t id, Rect client, std::int32_t pid = 4242)
    {
        WindowDescription w;
        w.id = id;
        w.pid = pid;
        w.client = client;
        windows->list.windows.push_back(w);
    }
    FakeWindowServer* windows = nullptr;
    FakeScreenText text;
};

TEST_F(CaptureTest, WithoutTrustOnlyTheClipboardIsRead)
{
    // A front window is on offer, so its absence from the result shows that it was held back for
    // lack of trust.
    text.front = ScreenText::FrontWindow {"Editor", QString("t"), QString("s")};
    const AskContext c = AskContext::capture(text, Rect {10, 10, 50, 50}, 4000, false, QString("  copied\n"));
    EXPECT_EQ(c.clipboard, "copied");
    EXPECT_FALSE(c.window);
    EXPECT_FALSE(c.spot);
    // A clipboard of nothing but white space counts as no clipboard.
    EXPECT_FALSE(AskContext::capture(text, std::nullopt, 4000, false, QString(" \n\t ")).clipboard);
}

TEST_F(CaptureTest, EverythingThatLeavesIsBounded)
{
    text.front = ScreenText::FrontWindow {"", chars(50, 't'), chars(50, 's')};
    const AskContext c = AskContext::capture(text, std::nullopt, 20, true, chars(50, 'c'));
    // The limit applies to each part separately, and here the cut adds no ellipsis: 50 characters
    // become exactly 20.
    EXPECT_EQ(c.clipboard, chars(20, 'c'));
    ASSERT_TRUE(c.window);
    // An empty application name is replaced by "App", so the context always has a name to show.
    EXPECT_EQ(c.window->app, "App");
    EXPECT_EQ(c.window->title, chars(20, 't'));
    EXPECT_EQ(c.window->selected, chars(20, 's'));
}

TEST_F(CaptureTest, TheSecondProbeFindsTheWindowUnderTheCatsFeet)
{
    // A window whose top edge is the cat's floor: in root coordinates the cat
    // (screen y 500..560) spans root y 240..300 and the window starts at 300.
    addWindow(7, {100, 300, 400, 300});
    const int node = text.add("Text the cat sits on");
    text.elementForWindow[7] = node;
    const AskContext c = AskContext::capture(text, Rect {200, 500, 60, 60}, 4000, true, std::nullopt);
    ASSERT_TRUE(c.spot);
    EXPECT_EQ(c.spot->text, "Text the cat sits on");
    EXPECT_EQ(c.spot->app, "Editor");
    // The first probe point lies within the cat's own height, above the window, so no element was
    // asked for there. Only the second one reached the tree.
    ASSERT_EQ(text.probes.size(), 1u);
    // The middle of the cat is x = 200 + 60 / 2 = 230. Its feet are at root y 800 - 500 = 300, and
    // the probe goes 12 further down, into the window.
    EXPECT_EQ(text.probes[0], std::make_pair(230.0, 312.0));
}

TEST_F(CaptureTest, OwnWindowsAndEmptyTextGiveNoSpot)
{
    addWindow(8, {0, 0, 1000, 800}, ::getpid()); // our own process
    addWindow(9, {0, 0, 1000, 800});
    // Window 9 carries a foreign process id, so only this registration marks it as the program's
    // own.
    Platform::addOwnWindow(9);
    // Both windows get readable text, so a spot would appear if either rule failed.
    text.elementForWindow[8] = text.add("ours");
    text.elementForWindow[9] = text.add("ours too");
    EXPECT_FALSE(AskContext::capture(text, Rect {200, 500, 60, 60}, 4000, true, std::nullopt).spot);
    // From here window 9 counts as foreign, which the next case needs. It also clears the
    // process-wide entry for later tests.
    Platform::removeOwnWindow(9);
    // A foreign window whose element has no text: that probe is skipped.
    text.nodes[text.elementForWindow[9]].value = "";
    EXPECT_FALSE(AskContext::capture(text, Rect {200, 500, 60, 60}, 4000, true, std::nullopt).spot);
    // No cat frame: the window part is still read.
    text.front = ScreenText::FrontWindow {"Editor", std::nullopt, std::nullopt};
    const AskContext c = AskContext::capture(text, std::nullopt, 4000, true, std::nullopt);
    EXPECT_TRUE(c.window);
    EXPECT_FALSE(c.spot);
}
