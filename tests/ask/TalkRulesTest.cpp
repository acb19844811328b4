/*
 * Pins down the chat bar's pure rules: where the panel sits beside the cat, what a question or
 * chip may carry from the screen, which single status shows, and what the cat says. Each test
 * feeds small tables of inputs to free functions from TalkRules and AskIntent and compares the
 * results, so no window is created. The keyword tests run against the configuration from
 * SharedConfig::ask(), so editing its hint words can change their outcome. The fixture gives each
 * test its own defaults file, which keeps a language chosen in one test out of the next.
 */
#include "ask/TalkRules.h"
#include "config/L10n.h"
#include "config/SharedConfig.h"
#include "platform/Defaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TalkRules;

namespace {
class TalkRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::resetShared(dir.filePath("defaults.json")); }
    void lang(const char* tag) { Defaults::shared().setString("language", tag); }
    QTemporaryDir dir;
};

// Coordinates have their origin at the bottom left and y grows upwards, so "below the cat" means a
// smaller y, and a Rect's x and y name its lower left corner.
const Rect kWide{0, 0, 1920, 1080};
const Rect kWork{0, 40, 1920, 1040}; // a 40-point panel along the bottom
const Size kPanel{428, 70};
} // namespace

TEST_F(TalkRulesTest, PanelPlacement)
{
    const std::vector<ScreenFrames> one{{kWide, kWork}};
    // The second screen stands to the right of the first, is less tall, and has a work area equal
    // to its full frame.
    const std::vector<ScreenFrames> two{{kWide, kWork}, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
    struct Case {
        const char* what;
        Rect cat;
        std::vector<ScreenFrames> screens;
        Point want;
    };
    // First case: the cat's centre is 900 + 32 = 932, less half the panel's 428 gives x 718, and y
    // is 500 - 70 - 6 = 424. On the bottom, 40 - 76 = -36 falls under the work area, so the panel
    // goes beside the cat at 900 + 64 + 8 = 972, and its y of 40 is lifted to 48. Near the right
    // edge that side would end at 1872 + 428 = 2300, past 1920, so the left side is taken at 1364.
    // Elsewhere a margin of 8 holds the panel inside the screen: in the top-left corner 32 - 214 =
    // -182 becomes 8.
    const Case cases[] = {
        {"middle: centred 6 below", {900, 500, 64, 64}, one, {932 - 214, 500 - 70 - 6}},
        // No room below: beside on the right, bottoms level, then kept 8 above the work area.
        {"on the bottom: right of the cat", {900, 40, 64, 64}, one, {972, 48}},
        {"on the bottom near the right edge: left of it", {1800, 60, 64, 64}, one, {1800 - 428 - 8, 60}},
        {"top-left corner", {0, 1010, 64, 64}, one, {8, 1010 - 76}},
        {"above the top edge", {0, 1150, 64, 64}, one, {8, 1080 - 70 - 8}},
        {"right edge, high up", {1900, 700, 20, 20}, one, {1920 - 428 - 8, 700 - 76}},
        {"on the second screen", {2500, 300, 64, 64}, two, {2532 - 214, 300 - 76}},
        {"off every screen: the first screen's frame", {-900, 300, 64, 64}, two, {8, 300 - 76}},
        // Too small for the panel: the right and top margins win.
        {"tiny screen", {100, 10, 20, 20}, {{{0, 0, 300, 50}, {0, 0, 300, 50}}}, {300 - 428 - 8, 50 - 70 - 8}},
        {"no screen at all: zero frame", {100, 100, 20, 20}, {}, {-436, -78}},
    };
    for (const Case& c : cases) {
        const Point got = panelOrigin(c.cat, kPanel, c.screens);
        EXPECT_DOUBLE_EQ(got.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(got.y, c.want.y) << c.what;
    }
}

TEST_F(TalkRulesTest, ScreenKeywordsOfEveryLanguageInAnyCase)
{
    const AskConfig& cfg = SharedConfig::ask();
    struct Case {
        const char* question;
        AskIntent::Need want;
    };
    // The first flag asks for the text under the cat, the second for the front window. "THIS" sets
    // the first and "画面" the second, while "Page" and "here" in one sentence set both. An empty
    // question sets neither.
    const Case cases[] = {
        {"What is THIS?", {true, false}},
        {"이거 뭐야", {true, false}},
        {"この画面は何", {false, true}},
        {"Summarise the Page here", {true, true}},
        {"Tell me a joke", {false, false}},
        {"", {false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskIntent::needs(QString::fromUtf8(c.question), cfg), c.want) << c.question;

    // Keywords come only from the configuration.
    AskConfig none = cfg;
    none.contextHints = {};
    EXPECT_EQ(AskIntent::needs("what is this screen", none), (AskIntent::Need{false, false}));
}

TEST_F(TalkRulesTest, TypedQuestionContext)
{
    const AskConfig& cfg = SharedConfig::ask();
    const QString spot = "App: Editor\nText under the cat: hello";
    const QString win = "App: Browser\nWindow title: News";
    struct Case {
        const char* question;
        ContextTexts reading;
        std::optional<QString> want;
        int reads;
    };
    // The three texts of a reading are clipboard, window and spot, in that order. A "this"
    // question takes the spot first and then the window under its heading, leaving out whichever
    // is absent. A copied text alone does not count as screen information, so that case yields the
    // fixed sentence. Without a keyword the result is nullopt, which differs from the fixed
    // sentence: no context is sent at all.
    const Case cases[] = {
        {"tell me a joke", {std::nullopt, win, spot}, std::nullopt, 0},
        {"what is this", {std::nullopt, win, spot}, spot + "\n\nFront window:\n" + win, 1},
        {"what is this", {std::nullopt, std::nullopt, spot}, spot, 1},
        {"what is this", {std::nullopt, win, std::nullopt}, "Front window:\n" + win, 1},
        {"what is this", {QString("copied"), std::nullopt, std::nullopt}, kNoScreenInfo, 1},
        // A window question never carries the text under the cat.
        {"read this window", {std::nullopt, win, spot}, spot + "\n\nFront window:\n" + win, 1},
        {"read the window", {std::nullopt, win, spot}, "Front window:\n" + win, 1},
        {"read the window", {std::nullopt, std::nullopt, spot}, kNoScreenInfo, 1},
    };
    for (const Case& c : cases) {
        int reads = 0;
        // The reading is passed as a callback so that the screen is touched only when the question
        // needs it. The counter proves this: 0 calls for the joke, and exactly 1 for the rest even
        // where both spot and window are used.
        const auto got = contextFor(c.question, cfg, [&] {
            ++reads;
            return c.reading;
        });
        EXPECT_EQ(got, c.want) << c.question;
        EXPECT_EQ(reads, c.reads) << c.question;
    }
    // The fixed sentence speaks of this desktop, not of another system.
    EXPECT_FALSE(kNoScreenInfo.contains("macOS"));
    // A spoken question carries nothing from the screen.
    EXPECT_EQ(voiceContext(), std::nullopt);
}

TEST_F(TalkRulesTest, ChipsAndTheirContext)
{
    auto chip = [](const char* id, const char* needs) {
        AskConfig::Chip c;
        c.id = id;
        c.needs = needs;
        return c;
    };
    // "anything" is none of the three known needs, so chip d depends on no text and is offered
    // even with an empty reading.
    const std::vector<AskConfig::Chip> all{chip("a", "clipboard"), chip("b", "window"), chip("c", "spot"),
                                           chip("d", "anything")};
    auto ids = [](const std::vector<AskConfig::Chip>& v) {
        std::string s;
        for (const auto& c : v)
            s += c.id;
        return s;
    };
    EXPECT_EQ(ids(offeredChips(all, {})), "d");
    EXPECT_EQ(ids(offeredChips(all, {QString("x"), QString("w"), QString("s")})), "abcd");
    // An empty clipboard string counts as no clipboard, so chip a drops out just as chip c does
    // for a missing spot.
    EXPECT_EQ(ids(offeredChips(all, {QString(""), QString("w"), std::nullopt})), "bd");

    // The fresh reading wins wherever it has a text, and the snapshot fills the gaps. Both hold
    // different clipboard and spot texts, so a mix-up between them would show.
    const ContextTexts fresh{QString("new clip"), std::nullopt, QString("App: A\nText under the cat: t")};
    const ContextTexts snap{QString("old clip"), QString("App: B"), QString("old spot")};
    EXPECT_EQ(chipContext(all[0], fresh, snap), QString("new clip"));
    // The fresh reading has no window: the snapshot's lines, with no heading.
    EXPECT_EQ(chipContext(all[1], fresh, snap), QString("App: B"));
    EXPECT_EQ(chipContext(all[2], fresh, snap), QString("App: A\nText under the cat: t"));
    EXPECT_EQ(chipContext(all[3], fresh, snap), std::nullopt);
    EXPECT_EQ(chipContext(all[1], {}, {}), std::nullopt);
}

TEST_F(TalkRulesTest, PrivacyAddress)
{
    // Korean lives at the root, the other languages under their own segment. Trailing slashes are
    // dropped first, however many, so "//" does not leave an empty path segment.
    EXPECT_EQ(privacyURL("https://example.org", Lang::ko).toString(), "https://example.org/privacy/");
    EXPECT_EQ(privacyURL("https://example.org//", Lang::en).toString(), "https://example.org/en/privacy/");
    EXPECT_EQ(privacyURL("https://example.org/", Lang::ja).toString(), "https://example.org/ja/privacy/");
    // Anything that is not a web address must give an invalid URL, so that a bad setting can't
    // open a script, a local file or another protocol.
    for (const char* bad : {"", "not a web address", "javascript:alert(1)", "file:///etc", "ftp://example.org"})
        EXPECT_FALSE(privacyURL(bad, Lang::en).isValid()) << bad;
    EXPECT_TRUE(privacyURL(kSiteURL, Lang::en).isValid());
}

TEST_F(TalkRulesTest, Clock)
{
    // Seconds are cut, not rounded: 59.99 stays "0:59" and 7.9 gives "0:07". Minutes run on past
    // an hour, so 3600 is "60:00". Negative, NaN and infinite values all read as "0:00".
    const std::pair<double, const char*> cases[] = {
        {7.9, "0:07"},  {75, "1:15"},   {600, "10:00"}, {59.99, "0:59"}, {3600, "60:00"}, {0, "0:00"},
        {-3, "0:00"},   {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& [seconds, want] : cases)
        EXPECT_EQ(clock(seconds), want) << seconds;
    // 1e300 is finite but far beyond any integer type, so a plain conversion would be undefined.
    // Just a non-empty text is asked for here.
    EXPECT_FALSE(clock(1e300).isEmpty());
}

TEST_F(TalkRulesTest, OneStatusMostPressingFirst)
{
    using S = AskService::State;
    using P = VoiceRecorder::Problem;
    // Starts from default inputs and changes only the named fields, so each case shows just what
    // matters to it.
    auto in = [](auto edit) {
        StatusInputs i;
        edit(i);
        return i;
    };
    struct Case {
        const char* what;
        StatusInputs inputs;
        Status want;
    };
    // Most cases set a lower-ranked input as well, to prove the order: microphone problem,
    // recording, too short, held back, missing key, then the service's state. The block counts
    // only while access is not trusted. The remaining count shows only when idle and on the relay,
    // as a user's own key has no such count.
    const Case cases[] = {
        {"nothing known", in([](auto&) {}), Status::None},
        {"a problem outranks an answer", in([](auto& i) {
             i.problem = P::noDevice;
             i.recording = true;
             i.state = S::answer("x");
         }),
         Status::MicProblem},
        {"recording", in([](auto& i) {
             i.recording = true;
             i.state = S::loading();
         }),
         Status::Recording},
        {"too short", in([](auto& i) {
             i.voiceTooShort = true;
             i.axBlocked = true;
         }),
         Status::TooShort},
        {"held back", in([](auto& i) { i.axBlocked = true; }), Status::ScreenBlocked},
        {"held back, then granted", in([](auto& i) {
             i.axBlocked = true;
             i.trusted = true;
         }),
         Status::None},
        {"no key over an earlier answer", in([](auto& i) {
             i.hasKey = false;
             i.hosted = false;
             i.state = S::answer("x");
         }),
         Status::NoKey},
        {"failed", in([](auto& i) { i.state = S::failed({AskFailure::Kind::Network}); }), Status::Failed},
        {"loading", in([](auto& i) { i.state = S::loading(); }), Status::Loading},
        {"answer", in([](auto& i) { i.state = S::answer("x"); }), Status::Answer},
        {"idle, relay, count known", in([](auto& i) { i.remaining = 2; }), Status::Remaining},
        {"idle, own key, count known", in([](auto& i) {
             i.remaining = 2;
             i.hosted = false;
         }),
         Status::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status(c.inputs), c.want) << c.what;
        // hasStatus() must agree with status() in each case, or the bar would keep room for
        // nothing or hide a message.
        EXPECT_EQ(hasStatus(c.inputs), c.want != Status::None) << c.what;
    }
}

TEST_F(TalkRulesTest, ProblemTextsAndWhatTheCatSays)
{
    // English is fixed because the next check compares literal English words; the detail is added
    // in brackets at the end.
    lang("en");
    EXPECT_TRUE(problemText(VoiceRecorder::Problem::unavailable, QString("no file")).endsWith("or type instead. (no file)"));
    EXPECT_EQ(problemText(VoiceRecorder::Problem::noDevice, std::nullopt), L10n::t("ask.mic.nodevice"));

    using S = AskService::State;
    EXPECT_FALSE(reaction(S::idle()).speak);
    EXPECT_TRUE(reaction(S::loading()).speak);
    // Speaking without a line is how the cat shows that it is thinking; idle differs by not
    // speaking at all.
    EXPECT_EQ(reaction(S::loading()).line, std::nullopt);
    EXPECT_EQ(reaction(S::answer("Purr.")).line, QString("Purr."));
    EXPECT_EQ(reaction(S::failed({AskFailure::Kind::Network})).line, L10n::t("ask.cat.offline"));
    EXPECT_EQ(reaction(S::failed({AskFailure::Kind::Limit})).line, L10n::t("ask.cat.limit"));
    // Network and limit failures have lines of their own, while a rejected key gets the general
    // one.
    EXPECT_EQ(reaction(S::failed({AskFailure::Kind::Auth})).line, L10n::t("ask.cat.oops"));
}
