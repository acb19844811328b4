// The speech bubble without a display: expiry and hover, sizes, what takes the
// pointer, choices, the thinking dots and where the bubble sits.
#include "cat/BubbleView.h"
#include "cat/BubbleWindow.h"
#include "config/L10n.h"
#include "platform/ReduceMotion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

using testsupport::waitUntil;

// ---- expiry and hover -----------------------------------------------------------

TEST(BubbleTimerTest, HoverHoldsAnExpiredBubbleOpen)
{
    // The expiry moment itself still counts as open; only a later time is expired.
    BubbleTimer t;
    t.expiresAt = 100;
    EXPECT_FALSE(t.expired(100));
    EXPECT_TRUE(t.expired(100.5));

    t.hoverChanged(true, 90);
    EXPECT_FALSE(t.expired(1000)); // resting on it past the expiry keeps it
    t.hoverChanged(false, 110);    // leaving 10 s after the expiry: 4 more seconds
    EXPECT_EQ(t.expiresAt, 114);
    EXPECT_FALSE(t.expired(113.9));
    EXPECT_TRUE(t.expired(114.1));
}

TEST(BubbleTimerTest, LeavingEarlyChangesNothing)
{
    BubbleTimer t;
    t.expiresAt = 100;
    // The pointer leaves 10 s before the expiry. Four seconds from then would be 94, which must
    // not shorten the time to less than 100.
    t.hoverChanged(true, 85);
    t.hoverChanged(false, 90);
    EXPECT_EQ(t.expiresAt, 100);

    // Without an expiry (a question, the dots) leaving sets none.
    BubbleTimer q;
    q.hoverChanged(true, 1);
    q.hoverChanged(false, 2);
    EXPECT_FALSE(q.expiresAt.has_value());
    EXPECT_FALSE(q.expired(1e9));
}

TEST(BubbleTimerTest, AnswerTimesAndHeights)
{
    // The results fit 6 s plus 0.05 s for each character: 100 characters give 6 + 5 = 11. For 2000
    // that would be 106, so the upper limit of 90 applies.
    EXPECT_DOUBLE_EQ(BubbleTimer::answerSeconds(QString(100, QLatin1Char('a'))), 11);
    EXPECT_DOUBLE_EQ(BubbleTimer::answerSeconds(QString(2000, QLatin1Char('a'))), 90);
    // Characters as seen: a decomposed Hangul syllable and a flag count once.
    EXPECT_DOUBLE_EQ(BubbleTimer::answerSeconds(QString::fromUtf8("\u1100\u1161\U0001F1F0\U0001F1F7")), 6.1);
    // The height is 45% of the screen's, at most 320: 600 gives 270, while 1000 would give 450 and
    // is cut. With no screen height known the limit itself is used.
    EXPECT_DOUBLE_EQ(BubbleTimer::maxAnswerHeight(600), 270);
    EXPECT_DOUBLE_EQ(BubbleTimer::maxAnswerHeight(1000), 320);
    EXPECT_DOUBLE_EQ(BubbleTimer::maxAnswerHeight(611), 275); // 274.95 rounds up
    EXPECT_DOUBLE_EQ(BubbleTimer::maxAnswerHeight(std::nullopt), 320);
}

// ---- measure ----------------------------------------------------------------------

struct MeasureCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Has to fit on one line well below the limit of 268.
    const char* shortText;
    // Has to be long enough to fill the limit and wrap into several lines.
    const char* longText;
};

class MeasureTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureTest, ShortIsNaturalLongIsWrappedAtTheLimit)
{
    const MeasureCase& c = GetParam();
    BubbleView::Content line;
    line.text = QString::fromUtf8(c.shortText);
    BubbleView shortView(line);
    const Size s = BubbleWindow::measure(shortView, 268);
    EXPECT_LT(s.width, 268);
    EXPECT_GT(s.width, 8 + 24);
    // Sizes are whole numbers, so rounding up again changes nothing.
    EXPECT_EQ(s.width, std::ceil(s.width));
    EXPECT_EQ(s.height, std::ceil(s.height));

    line.text = QString::fromUtf8(c.longText);
    BubbleView longView(line);
    const Size l = BubbleWindow::measure(longView, 268);
    EXPECT_EQ(l.width, 268);
    EXPECT_EQ(l.height, std::ceil(l.height));
    EXPECT_GT(l.height, 2 * (s.height - 26)); // several lines of text
    // The same text as an answer has its own, wider limit.
    BubbleView::Content answer;
    answer.text = line.text;
    answer.answer = true;
    BubbleView answerView(answer);
    EXPECT_EQ(BubbleWindow::measure(answerView, 308).width, 308);
}

// Japanese has no spaces between words, so its long text only wraps if lines may break between
// characters.
INSTANTIATE_TEST_SUITE_P(
    Languages, MeasureTest,
    ::testing::Values(
        MeasureCase{"en", "mew",
                    "Off on a journey. A new friend is coming. We shared nine lives and a great many naps "
                    "on warm windows, and I will remember every one of them."},
        MeasureCase{"ko", "냐아",
                    "여행 다녀올게냥. 다음 친구가 올 거야. 아홉 번의 삶을 함께했다냥! 따뜻한 창문 위에서 "
                    "낮잠도 많이 잤고 하나하나 다 기억할 거다냥."},
        MeasureCase{"ja", "にゃあ",
                    "旅に出るにゃ。次の子が来るよ。九つの命を一緒に過ごしたにゃ！あたたかい窓の上でたくさん"
                    "お昼寝したことも、ぜんぶ覚えているにゃ。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureTest, ChoicesWidenALine)
{
    // A single character keeps the line itself narrow, so any extra width comes from the buttons.
    BubbleView::Content c;
    c.text = QStringLiteral("?");
    BubbleView bare(c);
    c.choices = {{QUuid::createUuid(), QStringLiteral("Open Settings"), {}},
                 {QUuid::createUuid(), QStringLiteral("Later"), {}}};
    BubbleView withChoices(c);
    const Size a = BubbleWindow::measure(bare, 268), b = BubbleWindow::measure(withChoices, 268);
    EXPECT_GT(b.width, a.width);
    EXPECT_GT(b.height, a.height + 8);
}

// A line lays itself out without a document, yet must measure like one: the
// same wrapping, paragraph breaks and whole-pixel line heights, in faces with
// and without leading.
TEST(MeasureTest, LineMeasuresLikeAPlainTextDocument)
{
    // Together these cover each kind of paragraph break, with \r\n counting as one, as well as
    // blank lines at both ends, a word that must be broken inside, outer and double spaces, and
    // mixed scripts.
    const char* texts[] = {
        "mew",
        "Off on a journey. A new friend is coming. We shared nine lives and a great many naps.",
        "first\nsecond paragraph\r\nthird\rfourth\u2029fifth",
        "\n\nblank lines\n",
        "Supercalifragilistic_with_no_break_anywhere_in_it_at_all",
        "  spaces  around  ",
        "여행 다녀올게냥. 다음 친구가 올 거야. 旅に出るにゃ。",
    };
    for (const char* family : {"", "DejaVu Sans", "C059", "Nimbus Sans"}) {
        // An empty family keeps the application's font. If a named one is not installed Qt
        // substitutes another, the same for both sides of the comparison.
        QFont font = QGuiApplication::font();
        if (*family)
            font.setFamily(QString::fromLatin1(family));
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        for (const char* t : texts) {
            const QString text = QString::fromUtf8(t);
            QTextDocument doc;
            // A text document has a margin by default, which would be added to its size.
            doc.setDocumentMargin(0);
            doc.setDefaultFont(font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            option.setAlignment(Qt::AlignHCenter);
            doc.setDefaultTextOption(option);
            doc.setPlainText(text);
            BubbleLine line(text, font, nullptr);
            SCOPED_TRACE(std::string(family) + ": " + t);
            // Compared before a text width is set, while the document is still unwrapped.
            EXPECT_DOUBLE_EQ(line.idealWidth(), doc.idealWidth());
            // The narrowest width forces breaks inside the long word, and the fractional one
            // catches a line that rounds its width.
            for (const double width : {30.0, 97.5, 236.0, 400.0}) {
                doc.setTextWidth(width);
                EXPECT_DOUBLE_EQ(line.heightFor(width), doc.size().height()) << width;
            }
        }
    }
}

// ---- the window ---------------------------------------------------------------------

class BubbleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bubble reads the time through this function, so a test moves time by assigning to
        // now, and expiry times can be compared exactly.
        bubble.setClock([this] { return now; });
    }
    // An answer is shown in a text edit and a line in a BubbleLine, so one of these two lookups
    // gives null. They search again on each call because say and talk change what the bubble
    // shows.
    QTextEdit* textEdit() const { return bubble.view() ? bubble.view()->findChild<QTextEdit*>() : nullptr; }
    BubbleLine* line() const { return bubble.view() ? bubble.view()->findChild<BubbleLine*>() : nullptr; }

    // Declared before the bubble, so it exists for as long as the bubble's clock may read it.
    double now = 1000;
    BubbleWindow bubble;
};

TEST_F(BubbleWindowTest, LineExpiresAndLetsClicksThrough)
{
    bubble.say(QStringLiteral("mew"), {}, 3);
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_TRUE(bubble.ignoresMouseEvents());
    EXPECT_FALSE(bubble.hasChoices());
    EXPECT_FALSE(bubble.isTalking());
    EXPECT_EQ(bubble.expiresAt(), 1003);
    // Changing the time alone closes nothing; the expiry takes effect when follow is next called.
    now = 1002.9;
    bubble.follow({400, 300});
    EXPECT_TRUE(bubble.isVisible());
    now = 1003.1;
    bubble.follow({400, 300});
    EXPECT_FALSE(bubble.isVisible());
}

TEST_F(BubbleWindowTest, QuestionWaitsForAChoiceThenCloses)
{
    int yes = 0, no = 0;
    // The 3 s are ignored because there are choices: a question stays until it is answered.
    bubble.say(QStringLiteral("Can I?"), {{QStringLiteral("Sure"), [&] { ++yes; }}, {QStringLiteral("No"), [&] { ++no; }}},
               3);
    EXPECT_TRUE(bubble.hasChoices());
    EXPECT_FALSE(bubble.ignoresMouseEvents());
    EXPECT_FALSE(bubble.expiresAt().has_value());
    now += 1e6;
    bubble.follow({400, 300});
    ASSERT_TRUE(bubble.isVisible());

    const auto buttons = bubble.view()->findChildren<BubbleButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Sure"));
    buttons[0]->click();
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 0);
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.hasChoices());
}

TEST_F(BubbleWindowTest, ChoiceThatSaysSomethingKeepsItsNewBubble)
{
    // The action replaces the bubble while the click is still being handled. Closing after a
    // choice must therefore not hide a bubble that the action has just opened.
    bubble.say(QStringLiteral("Can I?"),
               {{QStringLiteral("Sure"), [&] { bubble.say(QStringLiteral("Thanks"), {}, 3); }}}, 3);
    bubble.view()->findChild<BubbleButton*>()->click();
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_EQ(bubble.view()->content().text, QStringLiteral("Thanks"));
}

TEST_F(BubbleWindowTest, TextIsNeverMarkup)
{
    // If this were read as HTML, the plain text would come back as "bold & link".
    const QString text = QStringLiteral("<b>bold</b> &amp; <a href=\"x\">link</a>");
    bubble.talk(text);
    ASSERT_NE(textEdit(), nullptr);
    EXPECT_EQ(textEdit()->toPlainText(), text);
    // Qt normally takes an ampersand in a button's text as a shortcut mark. The label must keep it
    // as it was given.
    bubble.say(QStringLiteral("a & b"), {{QStringLiteral("&Yes"), {}}}, 3);
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->text(), QStringLiteral("a & b"));
    EXPECT_EQ(line()->accessibleName(), QStringLiteral("a & b"));
    EXPECT_EQ(bubble.view()->findChild<BubbleButton*>()->text(), QStringLiteral("&Yes"));
    bubble.say(text, {}, 3);
    ASSERT_NE(line(), nullptr);
    EXPECT_EQ(line()->text(), text);
}

TEST_F(BubbleWindowTest, AnswerExpiryFollowsLengthUnlessGiven)
{
    bubble.talk(QString(100, QLatin1Char('a')));
    EXPECT_TRUE(bubble.isTalking());
    EXPECT_FALSE(bubble.ignoresMouseEvents());
    // 100 characters give 11 s, counted from the clock's 1000. Below, 2000 characters reach the
    // limit of 90 s, and a duration given by the caller replaces the computed one.
    EXPECT_EQ(bubble.expiresAt(), 1011);
    bubble.talk(QString(2000, QLatin1Char('a')));
    EXPECT_EQ(bubble.expiresAt(), 1090);
    bubble.talk(QString(2000, QLatin1Char('a')), 3.0);
    EXPECT_EQ(bubble.expiresAt(), 1003);
}

TEST_F(BubbleWindowTest, ThinkingDotsNeverExpireAndCloseOnClick)
{
    // No text means the thinking dots, and the 5 s given with them are ignored.
    bubble.talk(std::nullopt, 5.0);
    EXPECT_TRUE(bubble.isTalking());
    EXPECT_TRUE(bubble.view()->content().thinking);
    EXPECT_FALSE(bubble.expiresAt().has_value());
    now += 1e6;
    bubble.follow({400, 300});
    ASSERT_TRUE(bubble.isVisible());
    const QPoint centre = bubble.view()->rect().center();
    QTest::mouseClick(bubble.view(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.isTalking());
}

TEST_F(BubbleWindowTest, ReducedMotionShowsThreeStillDots)
{
    bubble.setReduceMotion(true);
    bubble.talk(std::nullopt);
    EXPECT_EQ(bubble.view()->dotCount(), 3);
    bubble.setReduceMotion(false);
    bubble.talk(std::nullopt);
    // The number depends on how far the animation has got, so only its range is certain.
    const int n = bubble.view()->dotCount();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 3);
}

// Without a choice of its own the bubble follows the desktop's setting.
TEST_F(BubbleWindowTest, DotsFollowTheDesktopsReduceMotion)
{
    // The keyfile backend stores settings below XDG_CONFIG_HOME, so the test changes a scratch
    // copy and not the user's desktop. Both variables must be set before gsettings starts, since
    // it inherits them.
    QTemporaryDir home;
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    auto animations = [](const char* on) {
        QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                                        QStringLiteral("enable-animations"), QString::fromLatin1(on)});
        // The setting is fetched in the background, so its new value counts only once the refresh
        // has ended.
        ReduceMotion::shared().refresh();
        return waitUntil([] { return !ReduceMotion::shared().refreshing(); });
    };
    ASSERT_TRUE(animations("false"));
    bubble.talk(std::nullopt);
    EXPECT_EQ(bubble.view()->dotCount(), 3);
    // Longer than one step of 400 ms, so moving dots would have changed by now.
    QTest::qWait(450);
    EXPECT_EQ(bubble.view()->dotCount(), 3);

    ASSERT_TRUE(animations("true"));
    bubble.talk(std::nullopt);
    const int first = bubble.view()->dotCount();
    // Two steps fall within 850 ms, which always gives another number: 1 becomes 3, 2 becomes 1
    // and 3 becomes 2. A third step would lead back to the first number.
    QTest::qWait(850);
    EXPECT_NE(bubble.view()->dotCount(), first);
    // Later tests must not look for settings in a folder that is removed when this test ends.
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("XDG_CONFIG_HOME");
}

// The dots step once per tick of their own 0.4 s timeline, never in between,
// even when the bubble opens just before a step of the wall clock.
TEST_F(BubbleWindowTest, ThinkingDotsStepOncePerTick)
{
    constexpr qint64 reference = 978307200000LL; // 1 January 2001, in ms since 1970
    auto phase = [&] { return (QDateTime::currentMSecsSinceEpoch() - reference) % 400; };
    // Spins until 10 to 15 ms before the next step of the wall clock. A busy loop is used because
    // a sleep could miss a window this narrow.
    while (phase() < 385 || phase() > 390) {
    }
    bubble.setReduceMotion(false);
    bubble.talk(std::nullopt);
    const int first = bubble.view()->dotCount();
    // Spins until the phase wraps around to 0, only a few milliseconds after the dots were opened.
    while (phase() >= 385) {
    }
    EXPECT_EQ(bubble.view()->dotCount(), first); // the wall clock stepped, the timeline did not
    QTest::qWait(200); // read halfway between ticks from here on
    EXPECT_EQ(bubble.view()->dotCount(), first);
    for (int tick = 1; tick <= 3; ++tick) {
        const int before = bubble.view()->dotCount();
        QTest::qWait(400);
        // The count goes round: 1, 2, 3 and back to 1, since 3 % 3 + 1 is 1.
        EXPECT_EQ(bubble.view()->dotCount(), before % 3 + 1) << "tick " << tick;
    }
}

// Heavy (not black) 16-point monospaced ink bullets, labelled for screen readers.
TEST_F(BubbleWindowTest, ThinkingDotsFont)
{
    bubble.talk(std::nullopt);
    // Any widget matches this search, so the test relies on the dots being the first one found in
    // the view.
    const auto* dots = bubble.view()->findChild<QWidget*>();
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->font().weight(), QFont::ExtraBold);
    EXPECT_EQ(dots->font().pixelSize(), 16);
    EXPECT_EQ(dots->font().styleHint(), QFont::Monospace);
    EXPECT_EQ(dots->accessibleName(), L10n::t(QStringLiteral("ask.thinking")));
}

TEST_F(BubbleWindowTest, LongAnswerScrollsInTheMaximumHeight)
{
    // Sixty lines are far more than the greatest height can show.
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("A long answer line number %1 about cats.\n").arg(i);
    bubble.talk(text);
    // The maximum depends on the screen the test runs on, so the expected sizes are derived from
    // it and not written as constants.
    const double visible = QGuiApplication::primaryScreen()->availableGeometry().height();
    const double maxHeight = BubbleTimer::maxAnswerHeight(visible);
    EXPECT_EQ(bubble.window()->size(), QSize(308, int(maxHeight)));
    ASSERT_TRUE(bubble.view()->content().scrollHeight.has_value());
    // The text gets 30 less than the window: at the largest height of 320 that is 290. The text
    // edit never goes below 40, which matters only on a very low screen.
    EXPECT_EQ(*bubble.view()->content().scrollHeight, maxHeight - 30);
    EXPECT_EQ(textEdit()->height(), int(std::max(maxHeight - 30, 40.0)));
    EXPECT_GT(textEdit()->verticalScrollBar()->maximum(), 0);
}

TEST_F(BubbleWindowTest, HoverKeepsAnAnswerOpen)
{
    bubble.talk(QStringLiteral("short answer"), 3.0);
    // Sent directly to the view, because a test run has no pointer to move.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(bubble.view(), &enter);
    EXPECT_TRUE(bubble.hovered());
    now = 1013; // 10 s past the expiry, still under the pointer
    bubble.follow({400, 300});
    EXPECT_TRUE(bubble.isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(bubble.view(), &leave);
    // The pointer leaves at 1013, after the expiry of 1003, so the bubble gets 4 more seconds:
    // 1013 + 4.
    EXPECT_EQ(bubble.expiresAt(), 1017);
    now = 1016.9;
    bubble.follow({400, 300});
    EXPECT_TRUE(bubble.isVisible());
    now = 1017.1;
    bubble.follow({400, 300});
    EXPECT_FALSE(bubble.isVisible());
}

TEST_F(BubbleWindowTest, ALineAfterAHoveredBubbleStillExpires)
{
    bubble.talk(QStringLiteral("answer"), 3.0);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(bubble.view(), &enter);
    ASSERT_TRUE(bubble.hovered());
    // The line lets the pointer through and will never see it leave.
    bubble.say(QStringLiteral("purrr…"), {}, 3);
    // The new line has to clear the hover state itself; otherwise it would be held open for good.
    EXPECT_FALSE(bubble.hovered());
    now += 3.5;
    bubble.follow({400, 300});
    EXPECT_FALSE(bubble.isVisible());
}

TEST_F(BubbleWindowTest, SitsFourPointsAboveTheHeadInsideTheVisibleFrame)
{
    // In these coordinates y grows upwards, unlike in Qt, so the screen's area is converted before
    // it is compared with the bubble's frame.
    const ScreenSpace space = ScreenSpace::current();
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    const Rect visible = space.toScreen(Rect{double(a.x()), double(a.y()), double(a.width()), double(a.height())});

    bubble.say(QStringLiteral("mew"), {}, 3);
    bubble.follow({300, 200});
    const Rect f = bubble.frame();
    // The lower edge is 4 above the head: 200 + 4.
    EXPECT_EQ(f.minY(), 204);
    EXPECT_NEAR(f.midX(), 300, 0.5);

    // Near the top the bubble's top meets the visible frame's top.
    bubble.follow({300, visible.maxY() - 5});
    EXPECT_EQ(bubble.frame().maxY(), visible.maxY());
    // Sideways it is not limited.
    bubble.follow({-50, 200});
    EXPECT_NEAR(bubble.frame().midX(), -50, 0.5);
}

// A window the bubble must leave uncovered (the Ask panel beside the cat).
TEST(BubbleClearOf, BesideThenAboveThenBeside)
{
    const Rect visible{0, 0, 1280, 800};
    const Rect panel{188, 0, 428, 90}; // right of a cat at 100..180, bottoms level
    struct Case {
        const char* name;
        // Where the bubble would sit over the head if nothing were in its way.
        Rect placed;
        Rect keep;
        // Empty when no screen is known, so there is no edge to measure the room against.
        std::optional<Rect> visible;
        Point want;
    };
    // The gap is 4 on each side. Left of the panel a bubble 308 wide would start at 188 - 4 - 308
    // = -124, outside the screen, so it goes above at 90 + 4 = 94. A height of 750 would end at
    // 844 there, past the screen's 800, so it goes to the left after all.
    const Case cases[] = {
        {"apart: unmoved", {400, 300, 308, 100}, panel, visible, {400, 300}},
        {"panel on the right: to its left", {500, 70, 308, 100}, {688, 0, 428, 90}, visible, {688 - 4 - 308, 70}},
        {"panel on the left: to its right", {300, 70, 308, 100}, {0, 0, 400, 90}, visible, {404, 70}},
        {"no room beside: above the panel", {-14, 70, 308, 100}, panel, visible, {-14, 94}},
        {"no room above either: beside anyway", {-14, 70, 308, 750}, panel, visible, {188 - 4 - 308, 70}},
        {"no screen: beside", {-14, 70, 308, 100}, panel, std::nullopt, {188 - 4 - 308, 70}},
        {"touching edges do not meet", {0, 90, 308, 100}, panel, visible, {0, 90}},
    };
    for (const Case& c : cases) {
        const Point p = BubbleWindow::clearOf(c.placed, c.keep, c.visible);
        EXPECT_EQ(p.x, c.want.x) << c.name;
        EXPECT_EQ(p.y, c.want.y) << c.name;
        EXPECT_FALSE((Rect{p.x, p.y, c.placed.width, c.placed.height}).intersects(c.keep)) << c.name;
    }
}

TEST_F(BubbleWindowTest, LeavesTheKeptClearAreaUncoveredAndReturnsWhenItGoes)
{
    bubble.talk(QStringLiteral("An answer long enough to make the bubble wide, wider than the cat."));
    const Point head{600, 120};
    bubble.follow(head);
    const Rect before = bubble.frame();
    // Starts 40 inside the bubble's right edge and reaches from 20 to 180, across the bubble's
    // lower edge at 124.
    const Rect panel{before.maxX() - 40, 20, 428, 160};
    // Without an overlap at the start the checks below would prove nothing.
    ASSERT_TRUE(before.intersects(panel));

    bubble.setKeepClear(panel); // re-places at once, without a new follow
    EXPECT_FALSE(bubble.frame().intersects(panel));
    bubble.follow(head);
    EXPECT_FALSE(bubble.frame().intersects(panel));
    // Most of the bubble lies left of the panel, so it moves to that side and keeps a gap of 4.
    EXPECT_EQ(bubble.frame().maxX(), panel.minX() - 4);

    // Removing the area also places the bubble anew at once, back over the head it last followed.
    bubble.setKeepClear(std::nullopt);
    EXPECT_NEAR(bubble.frame().midX(), head.x, 0.5);
    EXPECT_EQ(bubble.frame().minY(), head.y + 4);
}

TEST_F(BubbleWindowTest, DismissClearsEverything)
{
    // The choice has no action, which is enough to put the bubble into its waiting state.
    bubble.say(QStringLiteral("?"), {{QStringLiteral("ok"), {}}}, 3);
    bubble.dismiss();
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.hasChoices());
    EXPECT_FALSE(bubble.isTalking());
    EXPECT_FALSE(bubble.expiresAt().has_value());
    // A hidden bubble is not moved or expired by follow.
    bubble.follow({100, 100});
    EXPECT_FALSE(bubble.isVisible());
}

} // namespace
